#include "api/RestClient.h"

#include "api/AnswerReception.h"
#include "api/BodyUpload.h"
#include "api/CurlLibrary.h"
#include "api/FormEncoding.h"
#include "api/PlatformAddress.h"
#include "api/RequestError.h"
#include "api/TlsTrust.h"

#include "VeltranoVersion.h"

#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <array>

namespace veltrano {

namespace {

const QString formContentType = QStringLiteral("application/x-www-form-urlencoded");

QString failurePrefix()
{
    return QStringLiteral("REST request failed: ");
}

// What goes in the body of a POST or PUT, and under which content type.
struct Payload {
    QString contentType;
    QByteArray bytes;
};

Payload payloadOf(const PlatformRequest &request)
{
    if (!request.document)
        return { formContentType, encodeFormBody(request.formFields) };
    // A document is the whole body; nothing else can travel beside it.
    if (!request.formFields.isEmpty())
        throw RequestError(QStringLiteral("The request to %1 holds a document of type %2 together with form fields; "
                                          "only one of them can be sent.")
                               .arg(request.resource, request.documentType));
    return { request.documentType, request.document->toUtf8() };
}

// Header values come partly from outside (the token); a line break would smuggle in headers of its own.
QByteArray headerLine(const char *name, const QString &value)
{
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value.contains(QChar(0)))
        throw RequestError(QStringLiteral("O cabeçalho %1 teria uma quebra de linha; o pedido não foi enviado.")
                               .arg(QLatin1String(name)));
    if (value.isEmpty())
        return QByteArray(name) + ';'; // curl's way of sending a header with an empty value
    return QByteArray(name) + ": " + value.toUtf8();
}

// Where a redirect may lead: the same scheme, host and port as the request's own address. Anything else could
// take the password of a login, or a document, off to another host or out of TLS.
bool sameOrigin(const QUrl &from, const QUrl &to)
{
    const auto defaultPort
        = [](const QUrl &url) { return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80; };
    return from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0
        && from.host().compare(to.host(), Qt::CaseInsensitive) == 0
        && from.port(defaultPort(from)) == to.port(defaultPort(to));
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "HTTP/1.1 " for the error message; "HTTP/2" is spoken as "HTTP/2.0 ".
QString versionPrefix(const QString &httpVersion)
{
    if (httpVersion.contains(QLatin1Char('.')))
        return httpVersion + QLatin1Char(' ');
    return httpVersion + QStringLiteral(".0 ");
}

// Only the proxy the installation names: libcurl would otherwise obey http_proxy, https_proxy and ALL_PROXY of the
// environment by itself, and a proxy reads all that an http request carries. An empty CURLOPT_PROXY turns that off.
void routeThroughNamedProxy(CURL *handle, const HttpOptions &options)
{
    curl_easy_setopt(handle, CURLOPT_PROXY, options.proxy.toUtf8().constData());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, options.proxy.isEmpty() ? "" : options.noProxy.toUtf8().constData());
}

// Who failed to answer: with a proxy in between, it may be the proxy rather than the platform.
QString transportFailure(const QString &reason, const HttpOptions &options)
{
    if (options.proxy.isEmpty())
        return failurePrefix() + reason;
    return failurePrefix() + reason
        + QStringLiteral(" (o pedido passa pelo proxy %1, da configuração Proxy)")
              .arg(PlatformAddress::forPeople(options.proxy));
}

struct HeaderList {
    curl_slist *list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void append(const QByteArray &line)
    {
        curl_slist *grown = curl_slist_append(list, line.constData());
        if (!grown)
            throw RequestError(failurePrefix() + QStringLiteral("memória insuficiente"));
        list = grown;
    }
};

} // namespace

// One curl easy handle per client: it keeps the client's cookies and live connections between requests.
struct RestClient::Transport {
    CURL *handle = nullptr;

    Transport()
    {
        initialiseCurlOnce();
        handle = curl_easy_init();
        if (!handle)
            return;
        // What every request of the client shares; the rest is set per request.
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed by send(), which first checks where they lead.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(RestClient::maxAnswerBytes));
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, ""); // the cookie engine, in memory only
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        // The key exchange offered first: X25519 costs a fraction of P-384, which some systems' OpenSSL
        // configuration puts first, and a document's connection of its own pays it at every handshake. The NIST
        // groups follow for a platform that does not take it.
        curl_easy_setopt(handle, CURLOPT_SSL_EC_CURVES, "X25519:P-256:P-384:P-521");
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "Veltrano/" VELTRANO_VERSION);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBody);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receiveHeader);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, sendBody);
        curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, rewindBody);
    }
    // Every TLS connection checks the platform against the run's shared trust for the client's CA file, instead
    // of libcurl parsing the bundle again for each connection, and offers the TLS sessions kept there.
    void useTrust(const QString &caFile)
    {
        if (trust && caFile == trustedCaFile)
            return;
        std::shared_ptr<TlsTrust> chosen = TlsTrust::forCaFile(caFile);
        curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
        if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, lendTrustedStore) != CURLE_OK)
            throw RequestError(failurePrefix()
                + QStringLiteral("a biblioteca HTTP não foi compilada com OpenSSL; as conexões HTTPS não podem ser "
                                 "verificadas."));
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, chosen.get());
        curl_easy_setopt(handle, CURLOPT_SHARE, chosen->sessionShare());
        trust = std::move(chosen);
        trustedCaFile = caFile;
    }

    static CURLcode lendTrustedStore(CURL *, void *sslContext, void *trust)
    {
        static_cast<const TlsTrust *>(trust)->lendStoreTo(sslContext);
        return CURLE_OK;
    }

    ~Transport()
    {
        curl_easy_cleanup(handle); // before the trust, whose share it may still hold
    }

    std::shared_ptr<TlsTrust> trust;
    QString trustedCaFile;
};

RestClient::RestClient(const HttpOptions &options, std::shared_ptr<RequestPace> pace)
    : m_options(options)
    , m_pace(pace ? std::move(pace) : std::make_shared<RequestPace>())
    , m_transport(std::make_unique<Transport>())
{
    if (!m_transport->handle)
        throw RequestError(failurePrefix() + QStringLiteral("o cliente HTTP não pôde ser criado"));
}

RestClient::~RestClient() = default;

void RestClient::setOptions(const HttpOptions &options)
{
    m_options = options;
}

QString RestClient::requestAddress(const QString &baseUrl, const QString &resource)
{
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString address = base + QLatin1Char('/') + resource;
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (!scheme.match(address).hasMatch())
        address.prepend(QStringLiteral("http://"));
    return address;
}

// One request on the client's handle, its redirects included: the headers and body it carries and the buffers
// curl's callbacks fill. The handle outlives it: however the transfer ends, the handle is left no pointer into it.
class RestClient::Transfer {
public:
    // Builds what the request carries to address (the query of a GET added); throws RequestError when it cannot
    // be sent as it is.
    Transfer(Transport &transport, const HttpOptions &options, const PlatformRequest &request,
        const RequestHeaders &sent, const QString &address);
    ~Transfer();
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    // Sends the request to the current address and receives the answer. Throws RequestError when no answer came
    // or the answer was dropped.
    void perform();
    // Where the answer redirects to; none when it is not a redirect or names no place to go.
    std::optional<QString> redirectTarget() const;
    // The next leg goes to target; as browsers and curl do, 303 asks for the answer by GET, and so do 301 and 302
    // after a POST.
    void redirectTo(const QString &target);
    const QString &address() const { return m_address; }
    // The final answer, its body decoded.
    PlatformAnswer takeAnswer();

private:
    // Everything the handle needs for the next leg: address, method, headers, body, TLS, limits and where the
    // callbacks put what they are handed.
    void setUpHandle();
    // Whether the request may have reached the platform: some of its body went to the connection (a connection
    // that closes after that proves nothing, nor does a refused reconnect), or, without a body, the request got
    // past its connection and TLS set-up.
    bool mayHaveLeft() const;

    Transport &m_transport;
    const HttpOptions &m_options;
    const HttpMethod m_method;
    const bool m_sentAtMostOnce;
    const qint64 m_answerLimit;
    QString m_address;
    bool m_sendsBody;
    HeaderList m_headers;
    Payload m_payload;
    std::array<char, CURL_ERROR_SIZE> m_errorBuffer {};
    AnswerReception m_reception;
    BodyUpload m_upload;
};

RestClient::Transfer::Transfer(Transport &transport, const HttpOptions &options, const PlatformRequest &request,
    const RequestHeaders &sent, const QString &address)
    : m_transport(transport)
    , m_options(options)
    , m_method(request.method)
    , m_sentAtMostOnce(request.sentAtMostOnce)
    , m_answerLimit(request.maxAnswerBytes > 0 ? request.maxAnswerBytes : RestClient::maxAnswerBytes)
    , m_address(address)
    , m_sendsBody(request.method != HttpMethod::Get)
{
    m_headers.append(headerLine("Accept", sent.accept));
    m_headers.append(headerLine("Accept-Charset", QStringLiteral("UTF-8, *;q=0.8")));
    if (m_method == HttpMethod::Get) {
        if (request.document)
            throw RequestError(QStringLiteral("A GET request cannot carry a document (%1).").arg(request.resource));
        if (!request.formFields.isEmpty())
            m_address += QLatin1Char('?') + QString::fromLatin1(encodeFormBody(request.formFields));
        // A GET has no body to type; the platform has always been told JSON.
        m_headers.append(headerLine("Content-type", QStringLiteral("application/json")));
    } else {
        m_payload = payloadOf(request);
        m_headers.append(headerLine("Content-type", m_payload.contentType));
    }
    if (sent.authorization)
        m_headers.append(headerLine("Authorization", *sent.authorization));
    m_headers.append("Expect:"); // no 100-continue round trip before a body
}

RestClient::Transfer::~Transfer()
{
    CURL *h = m_transport.handle;
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 0L);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(RestClient::maxAnswerBytes));
}

void RestClient::Transfer::setUpHandle()
{
    // A redirect never leaves the scheme, so every leg speaks TLS or none, as the first did.
    if (!m_options.caFile.isEmpty() || m_address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        m_transport.useTrust(m_options.caFile);

    CURL *h = m_transport.handle;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_options.connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, m_options.requestTimeoutSeconds);
    routeThroughNamedProxy(h, m_options);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_headers.list);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer.data());
    // A request sent at most once never rides a connection kept from an earlier request: that is the one curl
    // would send again by itself when it closes before an answer.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, m_sentAtMostOnce ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_answerLimit));

    m_reception = AnswerReception { .limit = m_answerLimit };
    m_upload = BodyUpload { &m_payload.bytes, 0, false, !m_sentAtMostOnce };
    m_errorBuffer[0] = 0;
    // curl copies the address when it is set.
    curl_easy_setopt(h, CURLOPT_URL, m_address.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &m_reception);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &m_reception);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m_sendsBody && m_method == HttpMethod::Put ? "PUT" : nullptr);
    if (m_sendsBody) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_payload.bytes.size()));
        curl_easy_setopt(h, CURLOPT_READDATA, &m_upload);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &m_upload);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
}

bool RestClient::Transfer::mayHaveLeft() const
{
    if (m_sendsBody)
        return m_upload.anyByteHandedOut;
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(m_transport.handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    return pretransfer > 0;
}

void RestClient::Transfer::perform()
{
    setUpHandle();
    const CURLcode result = curl_easy_perform(m_transport.handle);
    // An answer dropped for its size may have said that the platform took the request.
    if (m_reception.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        throw RequestError(failurePrefix()
                + QStringLiteral("a resposta de %1 passa de %2 MiB, o limite de uma resposta da plataforma a "
                                 "este pedido, e foi descartada.")
                      .arg(PlatformAddress::forPeople(m_address))
                      .arg(m_answerLimit / (1024 * 1024)),
            RequestError::Delivery::Unknown);
    const auto delivery
        = [this] { return mayHaveLeft() ? RequestError::Delivery::Unknown : RequestError::Delivery::NotDelivered; };
    // libcurl gives up on a header line past CURL_MAX_HTTP_HEADER with nothing but "Out of memory".
    if (result == CURLE_OUT_OF_MEMORY && m_reception.body.isEmpty())
        throw RequestError(failurePrefix()
                + QStringLiteral("a resposta de %1 trouxe uma linha de cabeçalho maior do que o cliente HTTP "
                                 "aceita (%2 KiB); a resposta foi descartada.")
                      .arg(PlatformAddress::forPeople(m_address))
                      .arg(CURL_MAX_HTTP_HEADER / 1024),
            delivery());
    if (result != CURLE_OK || !m_reception.statusSeen) {
        const QString reason = m_errorBuffer[0] ? QString::fromUtf8(m_errorBuffer.data())
                                                : QString::fromUtf8(curl_easy_strerror(result));
        throw RequestError(transportFailure(reason, m_options), delivery());
    }
}

std::optional<QString> RestClient::Transfer::redirectTarget() const
{
    char *location = nullptr;
    if (!isRedirect(m_reception.answer.statusCode)
        || curl_easy_getinfo(m_transport.handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
        return std::nullopt;
    return QString::fromUtf8(location);
}

void RestClient::Transfer::redirectTo(const QString &target)
{
    const int status = m_reception.answer.statusCode;
    if (status == 303 || ((status == 301 || status == 302) && m_method == HttpMethod::Post))
        m_sendsBody = false;
    m_address = target;
}

PlatformAnswer RestClient::Transfer::takeAnswer()
{
    PlatformAnswer answer = std::move(m_reception.answer);
    answer.rawContent = std::move(m_reception.body);
    answer.content = decodeBody(answer.rawContent, answer.contentType());
    return answer;
}

PlatformAnswer RestClient::send(const QString &baseUrl, const PlatformRequest &request, const RequestHeaders &sent)
{
    PlatformAddress::check(baseUrl, m_options.plainHttpPermitted);
    const QString address = requestAddress(baseUrl, request.resource);
    m_pace->checkMaySend(PlatformAddress::forPeople(address));

    Transfer transfer(*m_transport, m_options, request, sent, address);
    const QUrl origin(transfer.address());
    for (int redirects = 0;; ++redirects) {
        transfer.perform();
        const std::optional<QString> target = transfer.redirectTarget();
        if (!target)
            break; // the answer, or a redirect without a place to go, which completes as it is
        if (!sameOrigin(origin, QUrl(*target)))
            throw RequestError(failurePrefix()
                    + QStringLiteral("a plataforma redirecionou %1 para %2, fora do seu endereço (esquema, servidor e "
                                     "porta); o redirecionamento não foi seguido e nada foi enviado para lá. Confira a "
                                     "configuração BaseUrl.")
                          .arg(PlatformAddress::forPeople(transfer.address()), PlatformAddress::forPeople(*target)),
                RequestError::Delivery::Answered);
        if (redirects == maxRedirects)
            throw RequestError(failurePrefix()
                    + QStringLiteral("mais de %1 redirecionamentos seguidos a partir de %2.")
                          .arg(maxRedirects)
                          .arg(PlatformAddress::forPeople(address)),
                RequestError::Delivery::Answered);
        transfer.redirectTo(*target);
    }

    PlatformAnswer answer = transfer.takeAnswer();
    m_pace->answered(answer.statusCode, answer.header(QStringLiteral("Retry-After")));
    if (answer.statusCode >= 500)
        throw RequestError(versionPrefix(answer.httpVersion) + QString::number(answer.statusCode) + QLatin1Char(' ')
                + answer.statusText,
            RequestError::Delivery::ServerError, answer);
    return answer;
}

} // namespace veltrano
