/*
 * Reads a password from a file in a folder that an environment variable names. A lookup has three
 * outcomes: nullopt lets the caller turn to another source, a text takes that source's place, and
 * CredentialError keeps a credential that exists but is unusable from being passed over in
 * silence. The object holds just the folder path, so a later read() looks at the disk again.
 */
#include "app/secrets/ServiceCredentials.h"

#include "text/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace veltrano {

namespace {

const QString kVariable = QStringLiteral("CREDENTIALS_DIRECTORY");

// A credential is a password, not a file of any size: more than this is a mistake in the unit.
constexpr qint64 kMaxCredentialBytes = 64 * 1024;

} // namespace

ServiceCredentials::ServiceCredentials(QString folder)
    : m_folder(std::move(folder))
{
}

ServiceCredentials ServiceCredentials::fromEnvironment(const QProcessEnvironment &environment)
{
    return ServiceCredentials(environment.value(kVariable));
}

QString ServiceCredentials::filePath(const QString &key) const
{
    return QDir(m_folder).filePath(key);
}

std::optional<QString> ServiceCredentials::read(const QString &key) const
{
    // QDir takes an empty path as the current directory, so without this check a file there named
    // like the key would be read as the password.
    if (!available())
        return std::nullopt;
    const QString path = filePath(key);
    const QFileInfo info(path);
    const auto fail = [&](const QString &reason) {
        throw CredentialError(QStringLiteral("A credencial do systemd %1 (%2) não pode ser usada: %3")
                                  .arg(QDir::toNativeSeparators(path), kVariable, reason));
    };
    // A link whose target is gone is a credential that was meant to be there: never the settings file's instead.
    if (info.isSymLink() && !info.exists())
        fail(QStringLiteral("é um link para %1, que não existe").arg(QDir::toNativeSeparators(info.symLinkTarget())));
    if (!info.exists())
        return std::nullopt;
    if (!info.isFile())
        fail(QStringLiteral("não é um arquivo"));
    const FileContent content = readRegularFile(path, kMaxCredentialBytes);
    if (content.missing())
        return std::nullopt;
    if (!content.bytes)
        fail(content.error);
    QByteArray bytes = *content.bytes;
    // At most one line break goes: "abc\n\n" becomes "abc\n". The two-byte ending is tested first,
    // or "abc\r\n" would keep its "\r" as part of the password.
    if (bytes.endsWith("\r\n"))
        bytes.chop(2);
    else if (bytes.endsWith('\n'))
        bytes.chop(1);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        fail(QStringLiteral("não está em UTF-8"));
    // Tested after the chop, so a file holding nothing but a line break is refused too.
    if (text.isEmpty())
        fail(QStringLiteral("está vazia (uma senha vazia nunca é usada)"));
    return text;
}

QString ServiceCredentials::sourceDescription(const QString &key) const
{
    return QStringLiteral("credencial do systemd %1").arg(QDir::toNativeSeparators(filePath(key)));
}

} // namespace veltrano
