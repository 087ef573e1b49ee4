#pragma once

#include "api/HttpMethod.h"
#include "api/RestParameter.h"

#include <QList>
#include <QString>

namespace veltrano {

class RestClient;
class RestResponse;

// One request: method, resource, parameters and accepted types. It goes out through its client and leaves the
// answer in its response.
class RestRequest {
public:
    static QString defaultAccept() { return QStringLiteral("application/json, text/plain; q=0.9, text/html;q=0.8,"); }

    void setClient(RestClient *client) { m_client = client; }
    RestClient *client() const { return m_client; }
    void setResponse(RestResponse *response) { m_response = response; }
    RestResponse *response() const { return m_response; }

    void setMethod(HttpMethod method) { m_method = method; }
    HttpMethod method() const { return m_method; }
    void setResource(const QString &resource) { m_resource = resource; }
    QString resource() const { return m_resource; }

    // The "Accept" header. Once changed it stays for every later request made with this object.
    void setAccept(const QString &accept) { m_accept = accept; }
    QString accept() const { return m_accept; }

    // Adds a parameter at the end; one of the same name already present is removed first, so re-adding a name
    // moves it to the end with its new value.
    void addParameter(const RestParameter &parameter);
    void addField(const QString &name, const QString &value);
    void addBody(const QString &name, const QString &value, const QString &contentType);
    const QList<RestParameter> &parameters() const { return m_parameters; }
    void clearParameters() { m_parameters.clear(); }
    // Removes the body-kind parameters and keeps the fields.
    void clearBody();

    // A request whose duplicate matters (an addition document): it travels on a connection of its own, and the
    // transport may never send it a second time by itself.
    void setSentAtMostOnce(bool once) { m_sentAtMostOnce = once; }
    bool sentAtMostOnce() const { return m_sentAtMostOnce; }

    // The largest answer this request takes (headers and body each), for an answer that only grows, such as a
    // list of everything so far; 0: RestClient::maxAnswerBytes.
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswerBytes = bytes; }
    qint64 maxAnswerBytes() const { return m_maxAnswerBytes; }

    // Sends the request through its client and stores the answer in its response (see RestClient::execute).
    void execute();

private:
    RestClient *m_client = nullptr;
    RestResponse *m_response = nullptr;
    HttpMethod m_method = HttpMethod::Get;
    QString m_resource;
    QString m_accept = defaultAccept();
    QList<RestParameter> m_parameters;
    bool m_sentAtMostOnce = false;
    qint64 m_maxAnswerBytes = 0;
};

} // namespace veltrano
