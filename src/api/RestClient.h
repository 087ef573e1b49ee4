#pragma once

#include "api/HttpOptions.h"

#include <QString>

#include <memory>

namespace veltrano {

class OAuth2Authenticator;
class RestRequest;
class RestResponse;

// The connection to the platform: base address, authenticator, content type, cookies and transport options.
// Requests go out synchronously on the calling thread; one client serves one request at a time. Cookies that
// answers set are kept for the client's life and sent back on its later requests; a new client starts with none.
class RestClient {
public:
    explicit RestClient(const HttpOptions &options = {});
    ~RestClient();
    RestClient(const RestClient &) = delete;
    RestClient &operator=(const RestClient &) = delete;

    void setBaseUrl(const QString &baseUrl) { m_baseUrl = baseUrl; }
    QString baseUrl() const { return m_baseUrl; }
    // While attached, every request carries "Authorization: Bearer <token>".
    void setAuthenticator(OAuth2Authenticator *authenticator) { m_authenticator = authenticator; }
    OAuth2Authenticator *authenticator() const { return m_authenticator; }
    // Sent on a GET; a POST or PUT replaces it by the type its parameters call for.
    void setContentType(const QString &contentType) { m_contentType = contentType; }
    QString contentType() const { return m_contentType; }
    void setOptions(const HttpOptions &options);
    const HttpOptions &options() const { return m_options; }

    // Sends the request and stores the answer in response, replacing the one it held. An answer below status
    // 500 completes normally, whatever it says. Throws RequestError after storing an answer of status 500 or
    // above ("HTTP/1.1 503 Service Unavailable"), and without touching response when no answer came
    // ("REST request failed: " and the transport's message) or when the request cannot be sent as it is.
    // A redirect is followed only to the same scheme, host and port (up to maxRedirects of them); one that leads
    // anywhere else fails the request before anything is sent there. An answer larger than maxAnswerBytes, or
    // than the request's own cap (RestRequest::setMaxAnswerBytes),
    // (headers and body each) fails the request and is dropped.
    void execute(const RestRequest &request, RestResponse &response);

    static constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024; // the platform's answers are a few kB
    static constexpr int maxRedirects = 10;

    // The base address without its trailing "/"s, "/", the resource; "http://" in front when it has no scheme.
    static QString requestAddress(const QString &baseUrl, const QString &resource);

private:
    struct Transport;

    QString m_baseUrl;
    OAuth2Authenticator *m_authenticator = nullptr;
    QString m_contentType;
    HttpOptions m_options;
    std::unique_ptr<Transport> m_transport;
};

} // namespace veltrano
