/*
 * Keeps the logged-in sessions in one hash behind one mutex: open() adds an entry, use() finds it
 * and restarts its idle time, close() drops it. No timer runs; a session past its idle limit goes
 * when use() asks for it or when the next open() sweeps the hash.
 */
#include "console/ConsoleSessions.h"

#include <sodium.h>

#include <algorithm>

namespace veltrano {

QString ConsoleSessions::randomToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
}

bool ConsoleSessions::sameToken(const QString &a, const QString &b)
{
    const QByteArray left = a.toLatin1();
    const QByteArray right = b.toLatin1();
    // An empty token matches nothing, not even another empty one; sodium_memcmp takes a single
    // length, so the sizes must agree first.
    return !left.isEmpty() && left.size() == right.size()
        && sodium_memcmp(left.constData(), right.constData(), size_t(left.size())) == 0;
}

ConsoleSession ConsoleSessions::open(const QString &operatorName, const QString &address, qint64 nowMs)
{
    ConsoleSession session { randomToken(), operatorName, address, randomToken(), nowMs };
    std::lock_guard lock(m_mutex);
    m_sessions.removeIf([&](const auto &entry) { return nowMs - entry.value().lastUsedMs > idleMs; });
    // Still full after the sweep: the session idle longest gives up its place to the new login.
    if (m_sessions.size() >= maxSessions)
        m_sessions.erase(std::min_element(m_sessions.begin(), m_sessions.end(),
            [](const ConsoleSession &a, const ConsoleSession &b) { return a.lastUsedMs < b.lastUsedMs; }));
    m_sessions.insert(session.id, session);
    return session;
}

std::optional<ConsoleSession> ConsoleSessions::use(const QString &id, qint64 nowMs)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(id);
    if (found == m_sessions.end())
        return std::nullopt;
    if (nowMs - found->lastUsedMs > idleMs) {
        m_sessions.erase(found);
        return std::nullopt;
    }
    found->lastUsedMs = nowMs;
    return *found;
}

void ConsoleSessions::close(const QString &id)
{
    std::lock_guard lock(m_mutex);
    m_sessions.remove(id);
}

} // namespace veltrano
