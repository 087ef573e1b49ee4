/*
 * Encrypts passwords for storage as text, and decrypts them, with libsodium's secretbox under a
 * key kept in a file of its own. protect() reads that key, or makes it on first use, and returns a
 * prefix followed by the Base64 of nonce, authentication tag and ciphertext. reveal() passes
 * unprefixed text through and otherwise takes the same parts apart, but never makes a key. Both
 * read the key through readKeyFile(), so its checks on type, owner, permissions and size apply
 * each time.
 */
#include "app/secrets/ProtectedPassword.h"

#include "text/RegularFile.h"
#include "text/SystemFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrano {

namespace {

const QString kPrefix = QStringLiteral("enc1:");

// The key, wiped from memory when it goes out of scope.
struct Key {
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    Key() = default;
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

void initialiseSodium()
{
    if (sodium_init() < 0)
        throw Failure(QStringLiteral("Não foi possível iniciar a biblioteca de criptografia libsodium"));
}

[[noreturn]] void keyFileError(const QString &message)
{
    throw ProtectedPassword::KeyFileError(message);
}

// Reads the key. Returns false when there is no key file; throws when there is one that must not be used.
bool readKeyFile(const QString &path, Key &key)
{
    // Zeroed because the mode doubles as a sign: it is still 0 below when the file could not be
    // opened.
    struct stat status { };
    const FileContent content = readRegularFile(path, qint64(sizeof key.bytes), &status);
    if (content.missing())
        return false;
    if (status.st_mode == 0) // not even opened
        keyFileError(QStringLiteral("Não foi possível ler o arquivo de chave %1: %2").arg(path, content.error));
    if (!S_ISREG(status.st_mode))
        keyFileError(QStringLiteral("O arquivo de chave %1 não é um arquivo comum").arg(path));
    if (status.st_uid != ::geteuid())
        keyFileError(QStringLiteral("O arquivo de chave %1 é de outro usuário; ele deve ser do usuário que executa "
                                    "o programa")
                         .arg(path));
    // Mode 0600 passes, since 0600 & 077 is 0; 0640 leaves 040 and is refused.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        keyFileError(QStringLiteral("O arquivo de chave %1 pode ser lido por outros usuários; permita o acesso só ao "
                                    "dono (chmod 600 %1)")
                         .arg(path));
    if (!content.bytes && content.errorNumber != 0)
        keyFileError(QStringLiteral("Não foi possível ler o arquivo de chave %1: %2").arg(path, content.error));
    // The exact size is required: with a shorter file the copy below would read past the end of
    // its bytes.
    if (!content.bytes || content.bytes->size() != qsizetype(sizeof key.bytes))
        keyFileError(QStringLiteral("O arquivo de chave %1 não contém uma chave deste programa (%2 bytes)")
                         .arg(path)
                         .arg(sizeof key.bytes));
    std::memcpy(key.bytes, content.bytes->constData(), sizeof key.bytes);
    return true;
}

// Makes a key file with a fresh random key, unless another process made one first; either way reads it back.
void createKeyFile(const QString &path, Key &key)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Only a folder made here gets mode 0700; an existing one keeps its permissions.
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            keyFileError(QStringLiteral("Não foi possível criar a pasta %1 do arquivo de chave").arg(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }

    // Placed beside the final path, because link() works only within one file system. mkstemp
    // replaces the Xs in this buffer.
    QByteArray temporaryPath = QFile::encodeName(path) + ".XXXXXX";
    FileDescriptor fd(::mkstemp(temporaryPath.data())); // mode 0600
    if (fd.get() < 0)
        keyFileError(
            QStringLiteral("Não foi possível criar o arquivo de chave %1: %2").arg(path, systemErrorText(errno)));
    {
        Key fresh;
        randombytes_buf(fresh.bytes, sizeof fresh.bytes);
        // Synced before the file gets its final name, so that the name does not appear with a key
        // that is only partly on disk.
        const bool written = writeFully(fd.get(), fresh.bytes, sizeof fresh.bytes) && ::fsync(fd.get()) == 0;
        const int error = errno;
        if (!written) {
            ::unlink(temporaryPath.constData());
            keyFileError(
                QStringLiteral("Não foi possível gravar o arquivo de chave %1: %2").arg(path, systemErrorText(error)));
        }
    }
    // link() never replaces an existing file, so a key that another process has just made wins and is kept.
    const int linked = ::link(temporaryPath.constData(), QFile::encodeName(path).constData());
    const int error = errno;
    ::unlink(temporaryPath.constData());
    if (linked != 0 && error != EEXIST)
        keyFileError(
            QStringLiteral("Não foi possível criar o arquivo de chave %1: %2").arg(path, systemErrorText(error)));
    // Read back instead of using the fresh key, because after EEXIST the file holds the other
    // process's key, and a password sealed with ours could not be opened later.
    if (!readKeyFile(path, key))
        keyFileError(QStringLiteral("O arquivo de chave %1 sumiu enquanto era criado").arg(path));
}

} // namespace

ProtectedPassword::ProtectedPassword(QString keyFilePath)
    : m_keyFilePath(std::move(keyFilePath))
{
}

QString ProtectedPassword::defaultKeyFilePath(const QProcessEnvironment &environment)
{
    // An empty variable counts as unset. With only HOME=/home/app set, the result is
    // /home/app/.config/veltrano/secret.key.
    const QString explicitPath = environment.value(QStringLiteral("VELTRANO_KEY_FILE"));
    if (!explicitPath.isEmpty())
        return explicitPath;
    QString configFolder = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (configFolder.isEmpty())
        configFolder = environment.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
    return configFolder + QStringLiteral("/veltrano/secret.key");
}

bool ProtectedPassword::isProtected(const QString &text)
{
    return text.startsWith(kPrefix);
}

QString ProtectedPassword::protect(const QString &plain) const
{
    // An empty password stays empty and needs no key file; reveal() hands it back unchanged.
    if (plain.isEmpty())
        return QString();
    initialiseSodium();
    Key key;
    if (!readKeyFile(m_keyFilePath, key))
        createKeyFile(m_keyFilePath, key);

    QByteArray message = plain.toUtf8();
    // With a 24-byte nonce and a 16-byte tag, an 8-byte password takes 48 bytes, which is 64
    // Base64 characters, or 69 with the prefix.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // A nonce must not repeat under one key; a fresh random one also makes equal passwords give
    // different texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char *>(message.constData()), static_cast<unsigned long long>(message.size()),
        nonce, key.bytes);
    sodium_memzero(message.data(), static_cast<size_t>(message.size()));
    return kPrefix + QString::fromLatin1(sealed.toBase64());
}

QString ProtectedPassword::reveal(const QString &text) const
{
    if (!isProtected(text))
        return text;
    initialiseSodium();
    const auto cannotReveal = [](const QString &why) {
        return RevealError(QStringLiteral("Não foi possível ler uma senha guardada: %1. Digite a senha de novo e "
                                          "salve-a.")
                               .arg(why));
    };

    const auto decoded = QByteArray::fromBase64Encoding(
        text.sliced(kPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Fewer than 40 bytes cannot hold nonce and tag, and the unsigned subtractions below would
    // wrap around.
    if (!decoded || decoded.decoded.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        throw cannotReveal(QStringLiteral("ela não é um valor protegido completo"));
    Key key;
    // No key is made here: a new one could not open a value sealed with the old one.
    if (!readKeyFile(m_keyFilePath, key))
        throw cannotReveal(
            QStringLiteral("o arquivo de chave %1 não existe (a senha foi guardada por outro usuário ou em outro "
                           "computador)")
                .arg(m_keyFilePath));

    const auto *nonce = reinterpret_cast<const unsigned char *>(decoded.decoded.constData());
    const auto *sealed = nonce + crypto_secretbox_NONCEBYTES;
    // For the 48 bytes of the example in protect(), 24 remain after the nonce, and 8 of plain text
    // once the tag is taken off.
    const auto sealedSize = static_cast<unsigned long long>(decoded.decoded.size()) - crypto_secretbox_NONCEBYTES;
    QByteArray plain(qsizetype(sealedSize - crypto_secretbox_MACBYTES), Qt::Uninitialized);
    // Fails when the tag does not match, so a wrong key or a changed value gives an error and not
    // a garbled password.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char *>(plain.data()), sealed, sealedSize, nonce, key.bytes)
        != 0)
        throw cannotReveal(QStringLiteral("ela não corresponde à chave de %1 (foi guardada por outro usuário ou em "
                                          "outro computador, ou foi alterada)")
                               .arg(m_keyFilePath));
    QString password = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), static_cast<size_t>(plain.size()));
    return password;
}

} // namespace veltrano
