#include "console/ConsoleAccounts.h"

#include "text/AnsiTextFile.h"
#include "text/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

#include <cerrno>

#include <sys/stat.h>

namespace veltrano {

namespace {

constexpr qint64 maxFileBytes = 1024 * 1024;

QByteArray hashOf(const QString &password)
{
    QByteArray bytes = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    const int result = crypto_pwhash_str(hash, bytes.constData(), quint64(bytes.size()),
        crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    if (result != 0)
        throw ConsoleAccounts::Error(
            QStringLiteral("Não há memória para calcular o resumo da senha (Argon2id); nada foi gravado."));
    return QByteArray(hash);
}

bool matches(const QByteArray &hash, const QString &password)
{
    QByteArray bytes = password.toUtf8();
    const bool ok = crypto_pwhash_str_verify(hash.constData(), bytes.constData(), quint64(bytes.size())) == 0;
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return ok;
}

// What an unknown name is compared with, so that it takes as long as a known one.
const QByteArray &decoyHash()
{
    static const QByteArray hash = hashOf(QStringLiteral("senha que nenhuma conta tem"));
    return hash;
}

} // namespace

ConsoleAccounts::ConsoleAccounts(const QString &programFolder)
    : m_folder(QDir(programFolder).filePath(QStringLiteral("console")))
    , m_filePath(QDir(m_folder).filePath(QStringLiteral("contas")))
{
    if (sodium_init() < 0)
        throw Error(QStringLiteral("A biblioteca libsodium não pôde ser iniciada."));
}

bool ConsoleAccounts::isValidName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._@-]{1,%1}$").arg(maxNameLength));
    return form.match(name).hasMatch();
}

QList<ConsoleAccounts::Line> ConsoleAccounts::read() const
{
    QFile file(m_filePath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("As contas do console em %1 não puderam ser lidas: %2").arg(m_filePath, file.errorString()));
    const QByteArray content = file.read(maxFileBytes + 1);
    if (content.size() > maxFileBytes)
        throw Error(QStringLiteral("%1 passa de %2 bytes: não é um arquivo de contas do console")
                        .arg(m_filePath)
                        .arg(maxFileBytes));
    QList<Line> lines;
    for (const QByteArray &raw : content.split('\n')) {
        const qsizetype tab = raw.indexOf('\t');
        if (tab <= 0)
            continue;
        const QString name = QString::fromUtf8(raw.first(tab));
        const QByteArray hash = raw.sliced(tab + 1).trimmed();
        if (isValidName(name) && hash.startsWith("$argon2id$"))
            lines.append({ name, hash });
    }
    return lines;
}

void ConsoleAccounts::write(const QList<Line> &lines) const
{
    if (!QDir().mkpath(m_folder) || ::chmod(QFile::encodeName(m_folder).constData(), 0700) != 0)
        throw Error(QStringLiteral("A pasta %1 das contas do console não pôde ser feita: %2")
                        .arg(m_folder, systemErrorText(errno)));
    QByteArray content;
    for (const Line &line : lines)
        content += line.name.toUtf8() + '\t' + line.hash + '\n';
    try {
        replaceFile(m_filePath, content, Durability::Flushed, 0600);
    } catch (const FileWriteError &e) {
        throw Error(e.message());
    }
}

QStringList ConsoleAccounts::names() const
{
    QStringList names;
    for (const Line &line : read())
        names << line.name;
    names.sort();
    return names;
}

bool ConsoleAccounts::set(const QString &name, const QString &password) const
{
    if (!isValidName(name))
        throw Error(QStringLiteral("\"%1\" não serve de nome de operador: use de 1 a %2 letras sem acento, algarismos "
                                   "ou os sinais . - _ @")
                        .arg(name)
                        .arg(maxNameLength));
    if (password.size() < minPasswordLength || password.toUtf8().size() > maxPasswordBytes)
        throw Error(QStringLiteral("A senha do console deve ter de %1 a %2 caracteres; nada foi gravado.")
                        .arg(minPasswordLength)
                        .arg(maxPasswordBytes));
    QList<Line> lines = read();
    const QByteArray hash = hashOf(password);
    for (Line &line : lines) {
        if (line.name == name) {
            line.hash = hash;
            write(lines);
            return false;
        }
    }
    lines.append({ name, hash });
    write(lines);
    return true;
}

bool ConsoleAccounts::remove(const QString &name) const
{
    QList<Line> lines = read();
    const qsizetype before = lines.size();
    lines.removeIf([&](const Line &line) { return line.name == name; });
    if (lines.size() == before)
        return false;
    write(lines);
    return true;
}

bool ConsoleAccounts::verify(const QString &name, const QString &password) const
{
    if (password.toUtf8().size() > maxPasswordBytes)
        return false;
    for (const Line &line : read()) {
        if (line.name == name)
            return matches(line.hash, password);
    }
    matches(decoyHash(), password);
    return false;
}

} // namespace veltrano
