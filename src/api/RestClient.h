#pragma once

#include "api/AcceptedTypes.h"
#include "api/HttpOptions.h"
#include "api/PlatformAnswer.h"
#include "api/PlatformRequest.h"
#include "api/RequestPace.h"

#include <QString>

#include <memory>
#include <optional>

namespace veltrano {

// What a request carries besides itself, from whoever sends it: the types it accepts, and the value of its
// "Authorization" header (none: the header is not sent).
struct RequestHeaders {
    QString accept = AcceptedTypes::usualList();
    std::optional<QString> authorization {};
};

// The transport to the platform: a request goes in, its answer comes out. It holds the cookies and transport
// options; requests go out synchronously on the calling thread, one at a time. Cookies that answers set are kept
// for the client's life and sent back on its later requests; a new client starts with none.
class RestClient {
public:
    // pace: what the platform asked of the pace of requests, shared with the session's other clients (none: one
    // of its own).
    explicit RestClient(const HttpOptions &options = {}, std::shared_ptr<RequestPace> pace = {});
    ~RestClient();
    RestClient(const RestClient &) = delete;
    RestClient &operator=(const RestClient &) = delete;

    void setOptions(const HttpOptions &options);
    const HttpOptions &options() const { return m_options; }
    const std::shared_ptr<RequestPace> &pace() const { return m_pace; }

    // Sends the request to the platform at baseUrl and gives its answer. An answer below status 500 completes
    // normally, whatever it says. Throws RequestError for an answer of status 500 or above ("HTTP/1.1 503
    // Service Unavailable", the answer kept in the error), when no answer came ("REST request failed: " and the
    // transport's message), and when the request cannot be sent as it is (a document beside form fields, or on a GET).
    // A GET carries "Content-type: application/json"; a POST or PUT, the type of what it carries (a form when it
    // carries no document).
    // A redirect is followed only to the same scheme, host and port (up to maxRedirects of them); one that leads
    // anywhere else fails the request before anything is sent there. An answer larger than the request's cap
    // (PlatformRequest::maxAnswerBytes, else maxAnswerBytes), headers and body each, fails the request and is
    // dropped. While the platform's "Retry-After" holds requests back (RequestPace), nothing is sent and the
    // request fails saying until when.
    PlatformAnswer send(const QString &baseUrl, const PlatformRequest &request, const RequestHeaders &headers);

    static constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024; // the platform's answers are a few kB
    static constexpr int maxRedirects = 10;

    // The base address without its trailing "/"s, "/", the resource; "http://" in front when it has no scheme.
    static QString requestAddress(const QString &baseUrl, const QString &resource);

private:
    struct Transport;
    class Transfer;

    HttpOptions m_options;
    std::shared_ptr<RequestPace> m_pace;
    std::unique_ptr<Transport> m_transport;
};

} // namespace veltrano
