/*
 * Turns the installation's console text into a host, a port and an optional certificate pair, or
 * refuses it with a message for the operator. The checks run from the text's shape to the port,
 * then the certificate pair, and last the loopback rule, which matters only without a certificate.
 * refuse() does not return, so the code after a failed check may rely on the condition it tested.
 * The presence of certFile is what later selects the scheme in url().
 */
#include "app/settings/ConsoleAddress.h"

#include "app/settings/InstallationSettings.h"

#include <QFileInfo>

#include <arpa/inet.h>

namespace veltrano {

QString ConsoleAddress::url() const
{
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return (https() ? QStringLiteral("https://") : QStringLiteral("http://")) + shownHost + u':' + QString::number(port)
        + u'/';
}

bool ConsoleAddress::isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4 {};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    return ::inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

namespace {

[[noreturn]] void refuse(const QString &text)
{
    throw ConsoleAddress::Error(text);
}

void requireReadableFile(const QString &key, const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        refuse(QStringLiteral("O console não foi aberto: \"%1\" em Veltrano.install.ini nomeia %2, que não é um "
                              "arquivo que o programa possa ler")
                   .arg(key, path));
}

} // namespace

std::optional<ConsoleAddress> ConsoleAddress::fromInstallation(const InstallationSettings &installation)
{
    const QString text = installation.consoleAddress.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    ConsoleAddress address;
    QString portText;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        // For "[::1]:8731" the bracket closes at 4 and the colon must stand at 5, which gives host
        // "::1" and port "8731". The size test comes before at(), which must not be called past
        // the end.
        if (close < 0 || close + 1 >= text.size() || text.at(close + 1) != u':')
            refuse(QStringLiteral("O console não foi aberto: \"Console=%1\" não é um endereço da forma "
                                  "[endereço IPv6]:porta")
                       .arg(text));
        address.host = text.mid(1, close - 1);
        portText = text.mid(close + 2);
    } else {
        const qsizetype colon = text.lastIndexOf(u':');
        // Refuses a text with no colon, one with an empty host, and one with several colons: in
        // "::1:8731" without brackets, the port cannot be told from the address.
        if (colon <= 0 || text.indexOf(u':') != colon)
            refuse(QStringLiteral("O console não foi aberto: \"Console=%1\" não é um endereço da forma endereço:porta "
                                  "(como 127.0.0.1:8731); deixe \"Console=\" vazio para não ter console")
                       .arg(text));
        address.host = text.left(colon);
        portText = text.mid(colon + 1);
    }
    bool isNumber = false;
    address.port = portText.toInt(&isNumber);
    // toInt reports failure for empty text and for numbers too large for an int, so those are
    // refused along with 0 and 65536.
    if (!isNumber || address.port < 1 || address.port > 65535)
        refuse(QStringLiteral("O console não foi aberto: a porta de \"Console=%1\" deve ser um número de 1 a 65535")
                   .arg(text));
    // Unequal emptiness means exactly one of the two is named. Past this check, testing the
    // certificate alone is enough to know about both.
    if (installation.consoleCertFile.isEmpty() != installation.consoleKeyFile.isEmpty())
        refuse(QStringLiteral("O console não foi aberto: \"ConsoleCertFile\" e \"ConsoleKeyFile\" vão juntos (o "
                              "certificado e a sua chave privada, em PEM); indique os dois, ou nenhum"));
    if (!installation.consoleCertFile.isEmpty()) {
        requireReadableFile(QStringLiteral("ConsoleCertFile"), installation.consoleCertFile);
        requireReadableFile(QStringLiteral("ConsoleKeyFile"), installation.consoleKeyFile);
        address.certFile = installation.consoleCertFile;
        address.keyFile = installation.consoleKeyFile;
    } else if (!isLoopback(address.host)) {
        refuse(QStringLiteral("O console não foi aberto em %1: fora do endereço local (127.0.0.1, ::1) ele só é "
                              "servido por HTTPS, para que nenhuma senha passe pela rede às claras. Indique o "
                              "certificado e a chave em \"ConsoleCertFile\" e \"ConsoleKeyFile\" de "
                              "Veltrano.install.ini, ou deixe \"Console=127.0.0.1:8731\" atrás de um proxy reverso com "
                              "HTTPS")
                   .arg(text));
    }
    return address;
}

} // namespace veltrano
