/*
 * Keeps a refused login from being repeated at once and tells people why and until when.
 * checkMayTry belongs before a login; after it, refused counts the refusal and throws, or accepted
 * clears the state. What is in memory decides, and the record file only copies it for a reader:
 * readRecord returns a Record and does not feed it back into the object, so a new start of the
 * program begins with no refusals.
 */
#include "api/LoginRefusals.h"

#include "api/PlatformAnswer.h"
#include "text/AnsiTextFile.h"
#include "text/RegularFile.h"
#include "text/Sha256.h"
#include "text/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <iterator>

namespace veltrano {

namespace {

QString settingsToCheck()
{
    return QStringLiteral("Confira o e-mail e a senha de autenticação: EmailAut e PassAut em Veltrano.ini (\"Email de "
                          "Autenticação\" e \"Senha de autenticação\" na aba Configurações).");
}

QString minutesText(std::chrono::minutes pause)
{
    return pause.count() == 1 ? QStringLiteral("1 minuto") : QStringLiteral("%1 minutos").arg(pause.count());
}

QString timesText(int count)
{
    return count == 1 ? QStringLiteral("1 vez") : QStringLiteral("%1 vezes").arg(count);
}

QString nextLoginText(const LoginRefusals::Record &record)
{
    // The pause named is the full one for the count, while the time comes from record.nextLogin,
    // which checkMayTry recomputes.
    return QStringLiteral("O próximo login automático será tentado a partir de %1 (pausa de %2); um ciclo iniciado "
                          "pelo operador tenta na hora.")
        .arg(LoginRefusals::timeText(record.nextLogin), minutesText(LoginRefusals::pauseAfter(record.refusals)));
}

// Used by writeRecordFile and looked up by readRecord, so a change here affects both: a file with
// the old name of the count or of a time is then rejected.
const QString kRefusals = QStringLiteral("Recusas");
const QString kLastRefusal = QStringLiteral("UltimaRecusa");
const QString kNextLogin = QStringLiteral("ProximoLogin");
const QString kAnswer = QStringLiteral("Resposta");

} // namespace

LoginRefusals::LoginRefusals()
    : m_clock { [] { return QDateTime::currentDateTimeUtc(); }, [] { return std::chrono::steady_clock::now(); } }
{
}

void LoginRefusals::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void LoginRefusals::setRecordFile(const QString &path)
{
    if (path == m_recordFile)
        return;
    m_recordFile = path;
    writeRecord();
}

std::chrono::minutes LoginRefusals::pauseAfter(int refusals)
{
    static constexpr int pauses[] = { 1, 2, 5, 10, 20 };
    constexpr int count = int(std::size(pauses));
    // 3 refusals give pauses[2], 5 minutes; 6 or more, but also 0 or less, give 30.
    return std::chrono::minutes(refusals >= 1 && refusals <= count ? pauses[refusals - 1] : 30);
}

QString LoginRefusals::recordPath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("log/login-recusado.txt"));
}

QString LoginRefusals::timeText(const QDateTime &utc)
{
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray LoginRefusals::fingerprint(const PlatformLogin &login)
{
    QByteArray parts;
    for (const QString &part : { login.baseUrl, login.email, login.password }) {
        const QByteArray bytes = part.toUtf8();
        // Each part goes in with its length in bytes, so that moving a character between parts
        // changes the digest: "ab", "c" gives 2:ab1:c and "a", "bc" gives 1:a2:bc.
        parts += QByteArray::number(bytes.size()) + ':' + bytes;
    }
    return sha256(parts);
}

void LoginRefusals::checkMayTry(const PlatformLogin &login) const
{
    // The password is checked before the question of who started the job, so an operator's login
    // is stopped here too.
    if (!login.passwordUnusable.isEmpty())
        throw LoginRefused(QStringLiteral("Login não tentado: ") + login.passwordUnusable);
    if (login.password.isEmpty())
        throw LoginRefused(QStringLiteral("Login não tentado: a senha de autenticação (PassAut) está vazia, e uma "
                                          "senha vazia nunca é enviada. ")
            + settingsToCheck());
    // From here on only an unattended login that matches the refused one can be held back; another
    // address, e-mail or password has another digest.
    if (!m_unattended || m_record.refusals == 0 || fingerprint(login) != m_refusedLogin)
        return;
    const auto now = m_clock.monotonic();
    if (now >= m_pauseEnds)
        return;
    // When the next login comes by the wall clock as it reads now, whatever was done to it since the refusal.
    Record held = m_record;
    // Only the copy gets the new time; m_record keeps the one reckoned at the refusal.
    held.nextLogin
        = m_clock.wall().toUTC().addMSecs(std::chrono::ceil<std::chrono::milliseconds>(m_pauseEnds - now).count());
    throw LoginRefused(QStringLiteral("Login não tentado: a plataforma recusou este e-mail e esta senha %1 (a "
                                      "última em %2, %3). ")
                           .arg(timesText(m_record.refusals), timeText(m_record.lastRefusal), m_record.answer)
        + nextLoginText(held) + QLatin1Char(' ') + settingsToCheck());
}

void LoginRefusals::refused(const PlatformLogin &login, const PlatformAnswer &answer)
{
    const QByteArray refusedLogin = fingerprint(login);
    // Compared before m_refusedLogin is overwritten: the third refusal in a row of one login makes
    // 3, while the first of another starts again at 1.
    m_record.refusals = refusedLogin == m_refusedLogin ? m_record.refusals + 1 : 1;
    m_refusedLogin = refusedLogin;
    const auto pause = pauseAfter(m_record.refusals);
    // The deadline that checkMayTry obeys; the wall-clock times set next only inform people.
    m_pauseEnds = m_clock.monotonic() + pause;
    m_record.lastRefusal = m_clock.wall().toUTC();
    m_record.nextLogin = m_record.lastRefusal.addSecs(std::chrono::duration_cast<std::chrono::seconds>(pause).count());
    m_record.answer = answer.statusWithReason();

    QString message = QStringLiteral("A plataforma recusou o login (auth/login respondeu %1; %2 seguida). ")
                          .arg(m_record.answer, timesText(m_record.refusals))
        + settingsToCheck() + QLatin1Char(' ') + nextLoginText(m_record);
    // The pause is already set in memory, so a failed write only lengthens the message, and
    // LoginRefused is thrown in either case.
    const QString unwritten = writeRecord();
    if (!unwritten.isEmpty())
        message += QLatin1Char(' ') + unwritten;
    throw LoginRefused(message);
}

void LoginRefusals::accepted()
{
    // Read before the reset below. Without earlier refusals the record file is not touched, so an
    // ordinary login costs no disk access here.
    const bool hadRefusals = m_record.refusals != 0;
    m_refusedLogin.clear();
    m_record = Record();
    if (hadRefusals)
        writeRecord();
}

QString LoginRefusals::writeRecord()
{
    m_recordProblem = writeRecordFile();
    return m_recordProblem;
}

QString LoginRefusals::writeRecordFile() const
{
    if (m_recordFile.isEmpty())
        return {};
    if (m_record.refusals == 0) {
        // No refusals means no file; one that is already gone counts as success.
        QFile file(m_recordFile);
        if (file.exists() && !file.remove())
            return QStringLiteral("O arquivo %1, que --status lê, não pôde ser removido: %2.")
                .arg(QDir::toNativeSeparators(m_recordFile), file.errorString());
        return {};
    }
    // One name=value per line, for example Recusas=3. The times are UTC, so their ISO text ends in
    // Z and readRecord gets the same instant back, to the second.
    const QString text = kRefusals + u'=' + QString::number(m_record.refusals) + u'\n' + kLastRefusal + u'='
        + m_record.lastRefusal.toString(Qt::ISODate) + u'\n' + kNextLogin + u'='
        + m_record.nextLogin.toString(Qt::ISODate) + u'\n' + kAnswer + u'=' + m_record.answer + u'\n';
    // A write error becomes text here, since an exception would take the place of the LoginRefused
    // that refused is about to throw.
    try {
        // A failure to make the folder shows as the file's own failure below.
        makeFolder(QFileInfo(m_recordFile).absolutePath(), privateFolderMode);
        replaceFile(m_recordFile, text.toUtf8(), Durability::Unflushed);
    } catch (const FileWriteError &error) {
        return QStringLiteral("A pausa não foi gravada para --status: %1.").arg(error.message());
    }
    return {};
}

std::optional<LoginRefusals::Record> LoginRefusals::readRecord(const QString &path)
{
    const auto fail = [&](const QString &reason) {
        throw Failure(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason));
    };
    // A record is four short lines; anything much longer is not one.
    const FileContent content = readRegularFile(path, 4096);
    if (content.missing())
        return std::nullopt;
    if (!content.bytes)
        fail(content.error);
    // fail always throws, so bytes holds a value here.
    const QByteArray &bytes = *content.bytes;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        fail(QStringLiteral("não está em UTF-8"));
    Record record;
    bool countRead = false;
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        // The first "=" splits the line, so an answer that contains one stays whole; lines without
        // it and unknown names are passed over.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString name = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Text that is no number leaves countRead false, which the check below rejects, as it does
        // a file without this line.
        if (name == kRefusals)
            record.refusals = value.toInt(&countRead);
        else if (name == kLastRefusal)
            record.lastRefusal = QDateTime::fromString(value, Qt::ISODate);
        else if (name == kNextLogin)
            record.nextLogin = QDateTime::fromString(value, Qt::ISODate);
        else if (name == kAnswer)
            record.answer = value;
    }
    // The answer may be missing. A count below 1 is not something writeRecordFile writes, because
    // with no refusals it removes the file instead.
    if (!countRead || record.refusals < 1 || !record.lastRefusal.isValid() || !record.nextLogin.isValid())
        fail(QStringLiteral("não é um registro de login recusado (%1, %2 e %3)")
                 .arg(kRefusals, kLastRefusal, kNextLogin));
    return record;
}

} // namespace veltrano
