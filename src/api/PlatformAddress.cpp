/*
 * Vets the configured address before anything is sent and masks its password when it is shown.
 * check throws RequestError at the first rule broken: empty, not http or https with a host, then
 * plain http to a host that is not loopback. Its messages quote the address through forPeople.
 */
#include "api/PlatformAddress.h"

#include "api/RequestError.h"
#include "api/RestClient.h"

#include <QUrl>

#include <arpa/inet.h>

#include <algorithm>

namespace veltrano {

namespace {

QString refusal(const QString &baseUrl, const QString &reason)
{
    return QStringLiteral("A configuração BaseUrl (\"%1\") %2; nada foi enviado à plataforma.")
        .arg(PlatformAddress::forPeople(baseUrl), reason);
}

} // namespace

void PlatformAddress::check(const QString &baseUrl, bool plainHttpPermitted)
{
    const QString example = QStringLiteral("como https://plataforma.exemplo/api/v1/");
    if (baseUrl.trimmed().isEmpty())
        throw RequestError(
            refusal(baseUrl, QStringLiteral("está vazia: informe o endereço da API da plataforma, %1").arg(example)));
    // The rules are applied to the address as RestClient builds it, not to the raw setting.
    const QUrl url(RestClient::requestAddress(baseUrl, QString()), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        throw RequestError(refusal(baseUrl,
            QStringLiteral("não é um endereço http ou https com o nome do servidor: informe o endereço da API da "
                           "plataforma, %1")
                .arg(example)));
    if (scheme == u"http" && !plainHttpPermitted && !isLoopbackHost(url.host()))
        throw RequestError(refusal(baseUrl,
            QStringLiteral("usa http sem criptografia para %1: o e-mail, a senha e o token de acesso cruzariam a "
                           "rede em claro. Use https; só numa rede em que isso seja aceitável, ponha PermitirHttp=1 "
                           "em Veltrano.install.ini")
                .arg(url.host())));
}

QString PlatformAddress::forPeople(const QString &address)
{
    const qsizetype schemeEnd = address.indexOf(QStringLiteral("://"));
    const qsizetype authorityStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    qsizetype authorityEnd = address.size();
    for (const QChar end : { u'/', u'?', u'#' }) {
        // The authority ends at the first of these, so an "@" in the path or query is not taken
        // for the end of a login.
        const qsizetype at = address.indexOf(end, authorityStart);
        if (at >= 0)
            authorityEnd = std::min(authorityEnd, at);
    }
    // The last "@" counts, since a password may hold one: ana:p@q@host/v1 becomes ana:***@host/v1.
    const qsizetype at = address.lastIndexOf(u'@', authorityEnd - 1);
    if (at < authorityStart)
        return address;
    const qsizetype colon = address.indexOf(u':', authorityStart);
    if (colon < 0 || colon > at)
        return address; // a user name alone is no secret
    return address.left(colon + 1) + QStringLiteral("***") + address.mid(at);
}

bool PlatformAddress::isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    unsigned char bytes[16] = {};
    // The whole 127.x.x.x block is loopback, not just 127.0.0.1. Names are not resolved: apart
    // from localhost, a name fails both parses and does not count as loopback.
    if (::inet_pton(AF_INET, text.constData(), bytes) == 1)
        return bytes[0] == 127;
    if (::inet_pton(AF_INET6, text.constData(), bytes) != 1)
        return false;
    static const unsigned char loopback6[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    static const unsigned char mappedPrefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    return std::equal(bytes, bytes + 16, loopback6)
        || (std::equal(bytes, bytes + 12, mappedPrefix) && bytes[12] == 127);
}

} // namespace veltrano
