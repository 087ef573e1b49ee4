#pragma once

#include <QString>

namespace veltrano {

// Holds the bearer token. The session's requests carry "Authorization: Bearer <token>", the token exactly as held
// ("Bearer " alone while it is empty).
class BearerToken {
public:
    QString accessToken() const { return m_accessToken; }
    void setAccessToken(const QString &token) { m_accessToken = token; }
    bool hasToken() const { return !m_accessToken.isEmpty(); }

    QString authorizationValue() const { return QStringLiteral("Bearer ") + m_accessToken; }

private:
    QString m_accessToken;
};

} // namespace veltrano
