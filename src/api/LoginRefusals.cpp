/*
 * Counts consecutive refusals of one login and blocks further tries once the limit is reached. The
 * caller asks checkMayTry before logging in, then reports the outcome through refused, which
 * always throws, or accepted, which clears the count.
 */
#include "api/LoginRefusals.h"

#include "api/RestResponse.h"

#include <QCryptographicHash>

namespace veltrano {

namespace {

constexpr int refusalsBeforeHold = 2;

QString settingsToCheck()
{
    return QStringLiteral("Confira o e-mail e a senha de autenticação: EmailAut e PassAut em Veltrano.ini (\"Email de "
                          "Autenticação\" e \"Senha de autenticação\" na aba Configurações).");
}

QString heldUntilChanged()
{
    return QStringLiteral("O login não será tentado de novo até que EmailAut, PassAut ou BaseUrl mude, ou o programa "
                          "seja reiniciado.");
}

} // namespace

QByteArray LoginRefusals::fingerprint(const PlatformLogin &login)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The length prefix keeps the parts apart: "ab", "c" hashes as "2:ab1:c" and "a", "bc" as
    // "1:a2:bc", where plain joining would give "abc" for both.
    for (const QString &part : { login.baseUrl, login.email, login.password }) {
        const QByteArray bytes = part.toUtf8();
        hash.addData(QByteArray(QByteArray::number(bytes.size()) + ':' + bytes));
    }
    return hash.result();
}

void LoginRefusals::checkMayTry(const PlatformLogin &login) const
{
    // A changed login passes even while the count stands at the limit; the digest is computed only
    // once that limit is reached.
    if (m_refusals >= refusalsBeforeHold && fingerprint(login) == m_refusedLogin)
        throw LoginRefused(QStringLiteral("Login não tentado: a plataforma já recusou %1 vezes este e-mail e esta "
                                          "senha. ")
                               .arg(m_refusals)
            + settingsToCheck() + QLatin1Char(' ') + heldUntilChanged());
}

void LoginRefusals::refused(const PlatformLogin &login, const RestResponse &answer)
{
    const QByteArray refusedLogin = fingerprint(login);
    // Compare before the stored digest is overwritten. A different login starts again at 1, as
    // does the first refusal, when the stored digest is still empty.
    m_refusals = refusedLogin == m_refusedLogin ? m_refusals + 1 : 1;
    m_refusedLogin = refusedLogin;

    const QString status = QString::number(answer.statusCode())
        + (answer.statusText().isEmpty() ? QString() : QLatin1Char(' ') + answer.statusText());
    // A status below 300 reports no error, so the message names the absent token as the reason.
    const QString how = answer.statusCode() < 300
        ? QStringLiteral("auth/login respondeu %1 sem \"access_token\"").arg(status)
        : QStringLiteral("auth/login respondeu %1").arg(status);
    QString message = QStringLiteral("A plataforma recusou o login (%1). ").arg(how) + settingsToCheck();
    if (m_refusals >= refusalsBeforeHold)
        message += QLatin1Char(' ') + heldUntilChanged();
    throw LoginRefused(message);
}

void LoginRefusals::accepted()
{
    m_refusedLogin.clear();
    m_refusals = 0;
}

} // namespace veltrano
