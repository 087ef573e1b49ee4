/*
 * Keeps a small text file on disk for each addition whose sending is not settled, and turns such
 * files back into records. put() writes a record under a name built from its key, and find() and
 * all() both go through read(), which falls back to "in doubt" when the content is incomplete or
 * contradicts the name. The operator's two answers share one gate, heldInDoubt(), before they
 * remove or rewrite a record. No record is cached in memory: each call goes to the folder, so a
 * change made by another process is seen by the next call.
 */
#include "export/AdditionsInFlight.h"

#include "api/AnsiTextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace veltrano {

QString AdditionKey::text() const
{
    return QStringLiteral("%1/%2/%3/%4").arg(bordero).arg(addition).arg(merchant).arg(area);
}

std::optional<AdditionKey> AdditionKey::parse(const QString &text)
{
    // Empty parts are kept by the split and then fail the number check: "1024/2/17/1" gives {1024,
    // 2, 17, 1}, while "1024/2/17" (three parts) and "1024//17/1" (an empty part) give nothing.
    // Blanks around a number are accepted.
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    if (parts.size() != 4)
        return std::nullopt;
    qint64 numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return AdditionKey { numbers[0], numbers[1], numbers[2], numbers[3] };
}

bool isPlatformIdentifier(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return form.match(text).hasMatch();
}

QString inFlightStateText(InFlightAddition::State state)
{
    // These texts are also the file format: stateOfText compares against them, so changing one
    // makes records already on disk read as in doubt. A new state needs a case here and an entry
    // in the list of stateOfText.
    switch (state) {
    case InFlightAddition::State::Sending:
        return QStringLiteral("enviando");
    case InFlightAddition::State::InDoubt:
        return QStringLiteral("em dúvida");
    case InFlightAddition::State::OnPlatform:
        return QStringLiteral("na plataforma");
    }
    return QString();
}

namespace {

const QString section = QStringLiteral("[Aditivo]");

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One line of a record: a value never holds a line break (a run of CR and LF becomes one blank). Written for
// every addition sent, so no pattern is compiled here.
QString oneLine(const QString &value)
{
    QString line;
    line.reserve(value.size());
    // True while inside a run of CR and LF, so that "a\r\n\nb" becomes "a b" with a single blank.
    // Without this a reason containing a line such as "UUID=x" would be read back as a field of
    // its own.
    bool inBreak = false;
    for (const QChar c : value) {
        const bool isBreak = c == u'\r' || c == u'\n';
        if (!isBreak)
            line += c;
        else if (!inBreak)
            line += u' ';
        inBreak = isBreak;
    }
    return line;
}

std::optional<InFlightAddition::State> stateOfText(const QString &text)
{
    for (auto state : { InFlightAddition::State::Sending, InFlightAddition::State::InDoubt,
             InFlightAddition::State::OnPlatform }) {
        if (text == inFlightStateText(state))
            return state;
    }
    return std::nullopt;
}

} // namespace

// Only the path is worked out here; the folder is created by the first put(). Until then find()
// and all() simply see no records.
AdditionsInFlight::AdditionsInFlight(const QString &programFolder)
    : m_folder(QDir(programFolder).filePath(QStringLiteral("EmEnvio")))
{
}

// One key gives one name, which is why put() replaces the earlier record of an addition. The
// pattern in read() and the filter in all() must follow this form; a negative number gives a
// double hyphen, as in "Aditivo--5-2-17-1.txt", which the pattern accepts.
QString AdditionsInFlight::pathOf(const AdditionKey &key) const
{
    return QDir(m_folder).filePath(QStringLiteral("Aditivo-%1-%2-%3-%4.txt")
                                       .arg(key.bordero)
                                       .arg(key.addition)
                                       .arg(key.merchant)
                                       .arg(key.area));
}

void AdditionsInFlight::put(const InFlightAddition &record) const
{
    if (!QDir().mkpath(m_folder))
        throw InFlightStoreError(QStringLiteral("O registro de envio não pôde ser gravado: a pasta %1 não pôde ser "
                                                "criada (dê ao usuário do integrador permissão de escrita nela)")
                                     .arg(QDir::toNativeSeparators(m_folder))
                                     .toStdString());
    QStringList lines { section };
    lines << QStringLiteral("Aditivo=") + record.key.text()
          << QStringLiteral("Estado=") + inFlightStateText(record.state)
          << QStringLiteral("Enviado=") + record.sentAt.toString(Qt::ISODateWithMs)
          << QStringLiteral("Cedente=") + oneLine(record.merchantName)
          << QStringLiteral("Titulos=") + QString::number(record.titleCount)
          << QStringLiteral("Motivo=") + oneLine(record.reason)
          << QStringLiteral("UUID=") + oneLine(record.identifier);
    // A write failure is rethrown as the store's own error, so callers of put() have one type to
    // catch.
    try {
        replaceFile(pathOf(record.key), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(),
            Durability::Flushed);
    } catch (const FileWriteError &e) {
        throw InFlightStoreError(QStringLiteral("O registro de envio não pôde ser gravado (%1); dê ao usuário do "
                                                "integrador espaço e permissão de escrita na pasta")
                                     .arg(QString::fromUtf8(e.what()))
                                     .toStdString());
    }
}

void AdditionsInFlight::remove(const AdditionKey &key) const
{
    const QByteArray path = QFile::encodeName(pathOf(key));
    // A file that is already gone counts as removed, so removing twice is harmless.
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        throw InFlightStoreError(QStringLiteral("O registro de envio %1 não pôde ser apagado (%2)")
                                     .arg(QDir::toNativeSeparators(pathOf(key)), systemError(errno))
                                     .toStdString());
}

InFlightAddition AdditionsInFlight::read(const QString &path) const
{
    // A record that cannot be read whole still names its addition by the file's name; it is held in doubt
    // rather than trusted or ignored.
    static const QRegularExpression name(QStringLiteral("^Aditivo-(-?\\d+)-(-?\\d+)-(-?\\d+)-(-?\\d+)\\.txt$"));
    const QRegularExpressionMatch named = name.match(QFileInfo(path).fileName());
    InFlightAddition record;
    if (named.hasMatch())
        record.key = { named.captured(1).toLongLong(), named.captured(2).toLongLong(), named.captured(3).toLongLong(),
            named.captured(4).toLongLong() };
    // Leaves the key taken from the name and whatever fields were read so far, but overrides the
    // state and the reason, so the operator still sees the merchant or the title count if those
    // lines survived.
    auto unreadable = [&](const QString &why) {
        record.state = InFlightAddition::State::InDoubt;
        record.reason = QStringLiteral("o registro de envio %1 não pôde ser lido (%2)")
                            .arg(QDir::toNativeSeparators(path), why);
        return record;
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString());
    // Held apart from the record because its defaults look like real values: a missing "Estado"
    // line would otherwise pass for Sending, and a missing key for 0/0/0/0.
    std::optional<AdditionKey> key;
    std::optional<InFlightAddition::State> state;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Splits at the first equals sign, so a value may contain others. The section line has
        // none and is skipped, as are blank lines; unknown fields are ignored.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString field = line.left(equals);
        const QString value = line.mid(equals + 1);
        if (field == QLatin1String("Aditivo"))
            key = AdditionKey::parse(value);
        else if (field == QLatin1String("Estado"))
            state = stateOfText(value);
        else if (field == QLatin1String("Enviado"))
            record.sentAt = QDateTime::fromString(value, Qt::ISODateWithMs);
        else if (field == QLatin1String("Cedente"))
            record.merchantName = value;
        else if (field == QLatin1String("Titulos"))
            record.titleCount = value.toInt();
        else if (field == QLatin1String("Motivo"))
            record.reason = value;
        else if (field == QLatin1String("UUID"))
            record.identifier = value;
    }
    // The content must agree with the name: a file named for 1024/3/17/1 that holds 1024/2/17/1 is
    // reported in doubt under the name's key, 1024/3/17/1.
    if (!key || !state || (named.hasMatch() && !(*key == record.key)))
        return unreadable(QStringLiteral("falta o aditivo ou o estado"));
    record.key = *key;
    record.state = *state;
    return record;
}

std::optional<InFlightAddition> AdditionsInFlight::find(const AdditionKey &key) const
{
    const QString path = pathOf(key);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return read(path);
}

QList<InFlightAddition> AdditionsInFlight::all() const
{
    QList<InFlightAddition> records;
    // Only the names this store writes: a temporary ".new" file of a write that did not finish is not a record.
    const QStringList names = QDir(m_folder).entryList({ QStringLiteral("Aditivo-*.txt") }, QDir::Files);
    for (const QString &name : names)
        records << read(QDir(m_folder).filePath(name));
    // Compares the numbers, since order by file name would put borderô 1000 before 999.
    std::sort(records.begin(), records.end(), [](const InFlightAddition &a, const InFlightAddition &b) {
        return std::tie(a.key.bordero, a.key.addition, a.key.merchant, a.key.area)
            < std::tie(b.key.bordero, b.key.addition, b.key.merchant, b.key.area);
    });
    return records;
}

// Gives the record only when its state is InDoubt. A damaged record passes too, because read()
// reports it so, which lets the operator settle it like any other.
InFlightAddition AdditionsInFlight::heldInDoubt(const AdditionKey &key) const
{
    const std::optional<InFlightAddition> record = find(key);
    if (!record)
        throw InFlightStoreError(
            QStringLiteral("Não há aditivo em dúvida com a chave %1 (borderô/aditivo/cedente/área) em %2")
                .arg(key.text(), QDir::toNativeSeparators(m_folder))
                .toStdString());
    switch (record->state) {
    case InFlightAddition::State::InDoubt:
        return *record;
    case InFlightAddition::State::Sending:
        throw InFlightStoreError(
            QStringLiteral("O aditivo %1 está sendo enviado agora; se o programa que o enviava terminou, o próximo "
                           "ciclo o põe em dúvida")
                .arg(key.text())
                .toStdString());
    case InFlightAddition::State::OnPlatform:
        throw InFlightStoreError(
            QStringLiteral("O aditivo %1 já está marcado como recebido pela plataforma; o próximo ciclo o grava como "
                           "enviado")
                .arg(key.text())
                .toStdString());
    }
    return *record;
}

InFlightAddition AdditionsInFlight::releaseForSending(const AdditionKey &key) const
{
    // Read before the removal, both to refuse an addition in another state and because the caller
    // gets the record after its file is gone.
    const InFlightAddition record = heldInDoubt(key);
    remove(key);
    return record;
}

InFlightAddition AdditionsInFlight::markOnPlatform(const AdditionKey &key, const QString &identifier) const
{
    // An empty identifier is accepted as "none known"; anything else must have the full form. This
    // is checked before the store is touched, so a mistyped identifier leaves the record in doubt.
    const QString trimmed = identifier.trimmed();
    if (!trimmed.isEmpty() && !isPlatformIdentifier(trimmed))
        throw InFlightStoreError(
            QStringLiteral("\"%1\" não é um identificador da plataforma (36 caracteres: 8-4-4-4-12 dígitos "
                           "hexadecimais)")
                .arg(identifier)
                .toStdString());
    InFlightAddition record = heldInDoubt(key);
    // Copied before the change, since the caller is given the earlier state while the file
    // receives the new one.
    const InFlightAddition before = record;
    record.state = InFlightAddition::State::OnPlatform;
    record.identifier = trimmed;
    put(record);
    return before;
}

} // namespace veltrano
