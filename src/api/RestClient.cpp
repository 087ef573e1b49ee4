#include "api/RestClient.h"

#include "api/CurlLibrary.h"
#include "api/FormEncoding.h"
#include "api/PlatformAddress.h"
#include "api/RequestError.h"
#include "api/TlsTrust.h"

#include "VeltranoVersion.h"

#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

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

} // namespace

namespace {

struct Reception {
    qint64 limit = RestClient::maxAnswerBytes; // the request's cap, for headers and body each
    PlatformAnswer answer;
    QByteArray body;
    qint64 headerBytes = 0;
    bool statusSeen = false;
    bool tooLarge = false;
};

// Returning less than was handed in makes curl give up the transfer (CURLE_WRITE_ERROR).
size_t receiveBody(char *data, size_t size, size_t count, void *userdata)
{
    auto *reception = static_cast<Reception *>(userdata);
    const size_t handed = size * count;
    const qint64 bytes = qint64(handed);
    if (reception->body.size() + bytes > reception->limit) {
        reception->tooLarge = true;
        return 0;
    }
    reception->body.append(data, static_cast<qsizetype>(bytes));
    return handed;
}

// Each status line starts an answer (an interim answer may come before the final one).
size_t receiveHeader(char *data, size_t size, size_t count, void *userdata)
{
    auto *reception = static_cast<Reception *>(userdata);
    const size_t handed = size * count;
    reception->headerBytes += qint64(handed);
    if (reception->headerBytes > reception->limit) {
        reception->tooLarge = true;
        return 0;
    }
    const QString line = QString::fromLatin1(data, static_cast<qsizetype>(handed)).trimmed();
    if (line.startsWith(QLatin1String("HTTP/"))) {
        const qsizetype firstBlank = line.indexOf(QLatin1Char(' '));
        const QString version = line.left(firstBlank);
        const QString rest = firstBlank < 0 ? QString() : line.mid(firstBlank + 1);
        const qsizetype secondBlank = rest.indexOf(QLatin1Char(' '));
        const int code = (secondBlank < 0 ? rest : rest.left(secondBlank)).toInt();
        const QString reason = secondBlank < 0 ? QString() : rest.mid(secondBlank + 1).trimmed();
        reception->answer.httpVersion = version;
        reception->answer.statusCode = code;
        reception->answer.statusText = reason.isEmpty() ? standardReasonPhrase(code) : reason;
        reception->answer.headers.clear();
        reception->body.clear();
        reception->statusSeen = true;
    } else if (const qsizetype colon = line.indexOf(QLatin1Char(':')); colon > 0) {
        reception->answer.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    return size * count;
}

// The body of a POST or PUT, handed to curl piece by piece, so that this client knows whether any of it left and
// decides itself whether it may be sent again.
struct Upload {
    const QByteArray *bytes = nullptr;
    qsizetype offset = 0;
    bool anyByteHandedOut = false; // some of the body went to the connection: it may have reached the platform
    bool mayRewind = true; // false: curl may not send the body a second time on its own
};

size_t sendBody(char *buffer, size_t size, size_t count, void *userdata)
{
    auto *upload = static_cast<Upload *>(userdata);
    const qsizetype n = std::min(qsizetype(size * count), upload->bytes->size() - upload->offset);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, upload->bytes->constData() + upload->offset, size_t(n));
    upload->offset += n;
    upload->anyByteHandedOut = true;
    return size_t(n);
}

// curl rewinds the body only to send it again: after a redirect (this client follows those itself) or when a
// reused connection closed before any answer. The latter may resend a request the platform already took; for a
// request sent at most once the transfer fails instead, and the body counts as delivered.
int rewindBody(void *userdata, curl_off_t offset, int origin)
{
    auto *upload = static_cast<Upload *>(userdata);
    if (!upload->mayRewind || origin != SEEK_SET || offset < 0 || offset > upload->bytes->size())
        return CURL_SEEKFUNC_FAIL;
    upload->offset = qsizetype(offset);
    return CURL_SEEKFUNC_OK;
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

PlatformAnswer RestClient::send(const QString &baseUrl, const PlatformRequest &request, const RequestHeaders &sent)
{
    PlatformAddress::check(baseUrl, m_options.plainHttpPermitted);
    const HttpMethod method = request.method;
    QString address = requestAddress(baseUrl, request.resource);
    m_pace->checkMaySend(PlatformAddress::forPeople(address));

    HeaderList headers;
    headers.append(headerLine("Accept", sent.accept));
    headers.append(headerLine("Accept-Charset", QStringLiteral("UTF-8, *;q=0.8")));
    Payload payload;
    if (method == HttpMethod::Get) {
        if (request.document)
            throw RequestError(QStringLiteral("A GET request cannot carry a document (%1).").arg(request.resource));
        if (!request.formFields.isEmpty())
            address += QLatin1Char('?') + QString::fromLatin1(encodeFormBody(request.formFields));
        // A GET has no body to type; the platform has always been told JSON.
        headers.append(headerLine("Content-type", QStringLiteral("application/json")));
    } else {
        payload = payloadOf(request);
        headers.append(headerLine("Content-type", payload.contentType));
    }
    if (sent.authorization)
        headers.append(headerLine("Authorization", *sent.authorization));
    headers.append("Expect:"); // no 100-continue round trip before a body

    // A redirect never leaves the scheme, so the first address says whether TLS is spoken.
    if (!m_options.caFile.isEmpty() || address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
        m_transport->useTrust(m_options.caFile);

    CURL *h = m_transport->handle;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_options.connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, m_options.requestTimeoutSeconds);
    routeThroughNamedProxy(h, m_options);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    // The handle outlives these locals: leave it no pointer to them, however this function is left.
    struct ClearPointers {
        CURL *h;
        ~ClearPointers()
        {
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
    } clearPointers { h };

    bool sendsBody = method != HttpMethod::Get;
    // A request sent at most once never rides a connection kept from an earlier request: that is the one curl
    // would send again by itself when it closes before an answer.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, request.sentAtMostOnce ? 1L : 0L);
    const qint64 answerLimit = request.maxAnswerBytes > 0 ? request.maxAnswerBytes : RestClient::maxAnswerBytes;
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(answerLimit));
    const QUrl origin(address);
    Reception reception;
    Upload upload;
    for (int redirects = 0;; ++redirects) {
        reception = Reception();
        reception.limit = answerLimit;
        upload = Upload { &payload.bytes, 0, false, !request.sentAtMostOnce };
        errorBuffer[0] = 0;
        const QByteArray url = address.toUtf8();
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &reception);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &reception);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, sendsBody && method == HttpMethod::Put ? "PUT" : nullptr);
        if (sendsBody) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.bytes.size()));
            curl_easy_setopt(h, CURLOPT_READDATA, &upload);
            curl_easy_setopt(h, CURLOPT_SEEKDATA, &upload);
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }

        const CURLcode result = curl_easy_perform(h);
        // Whether the request may have reached the platform: some of its body went to the connection (a
        // connection that closes after that proves nothing, nor does a refused reconnect), or, without a body,
        // the request got past its connection and TLS set-up.
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        const bool mayHaveLeft = sendsBody ? upload.anyByteHandedOut : pretransfer > 0;
        // An answer dropped for its size may have said that the platform took the request.
        if (reception.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            throw RequestError(failurePrefix()
                    + QStringLiteral("a resposta de %1 passa de %2 MiB, o limite de uma resposta da plataforma a "
                                     "este pedido, e foi descartada.")
                          .arg(PlatformAddress::forPeople(address))
                          .arg(answerLimit / (1024LL * 1024)),
                RequestError::Delivery::Unknown);
        // libcurl gives up on a header line past CURL_MAX_HTTP_HEADER with nothing but "Out of memory".
        if (result == CURLE_OUT_OF_MEMORY && reception.body.isEmpty())
            throw RequestError(failurePrefix()
                    + QStringLiteral("a resposta de %1 trouxe uma linha de cabeçalho maior do que o cliente HTTP "
                                     "aceita (%2 KiB); a resposta foi descartada.")
                          .arg(PlatformAddress::forPeople(address))
                          .arg(CURL_MAX_HTTP_HEADER / 1024),
                mayHaveLeft ? RequestError::Delivery::Unknown : RequestError::Delivery::NotDelivered);
        if (result != CURLE_OK || !reception.statusSeen) {
            const QString reason
                = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(result));
            throw RequestError(transportFailure(reason, m_options),
                mayHaveLeft ? RequestError::Delivery::Unknown : RequestError::Delivery::NotDelivered);
        }

        char *location = nullptr;
        const int status = reception.answer.statusCode;
        if (!isRedirect(status) || curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            break; // the answer, or a redirect without a place to go, which completes as it is
        const QString target = QString::fromUtf8(location);
        if (!sameOrigin(origin, QUrl(target)))
            throw RequestError(failurePrefix()
                    + QStringLiteral("a plataforma redirecionou %1 para %2, fora do seu endereço (esquema, servidor e "
                                     "porta); o redirecionamento não foi seguido e nada foi enviado para lá. Confira a "
                                     "configuração BaseUrl.")
                          .arg(PlatformAddress::forPeople(address), PlatformAddress::forPeople(target)),
                RequestError::Delivery::Answered);
        if (redirects == maxRedirects)
            throw RequestError(failurePrefix()
                    + QStringLiteral("mais de %1 redirecionamentos seguidos a partir de %2.")
                          .arg(maxRedirects)
                          .arg(PlatformAddress::forPeople(requestAddress(baseUrl, request.resource))),
                RequestError::Delivery::Answered);
        // As browsers and curl do: 303 asks for the answer by GET, and so do 301 and 302 after a POST.
        if (status == 303 || ((status == 301 || status == 302) && method == HttpMethod::Post))
            sendsBody = false;
        address = target;
    }

    PlatformAnswer &answer = reception.answer;
    m_pace->answered(answer.statusCode, answer.header(QStringLiteral("Retry-After")));
    answer.rawContent = reception.body;
    answer.content = decodeBody(answer.rawContent, answer.contentType());
    if (answer.statusCode >= 500)
        throw RequestError(versionPrefix(answer.httpVersion) + QString::number(answer.statusCode) + QLatin1Char(' ')
                + answer.statusText,
            RequestError::Delivery::ServerError, answer);
    return std::move(answer);
}

} // namespace veltrano
