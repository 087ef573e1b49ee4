/*
 * Keeps the engine's reports behind one mutex, so jobs can write while pages read. The getters
 * return copies, which later reports do not change, and the log and the documents each drop their
 * oldest item once past their limit.
 */
#include "console/EngineFeed.h"

#include "export/AdditionsInFlight.h"

namespace veltrano {

void EngineFeed::clearLog()
{
    std::lock_guard lock(m_mutex);
    // Nothing is erased: an entry with empty text marks the clearing, and earlier cycles stay
    // readable.
    m_entries.append({ QDateTime::currentDateTime(), QString(), true });
    while (m_entries.size() > maxEntries)
        m_entries.removeFirst();
}

void EngineFeed::addLogEntry(const QString &entry)
{
    std::lock_guard lock(m_mutex);
    m_entries.append({ QDateTime::currentDateTime(), entry, false });
    while (m_entries.size() > maxEntries)
        m_entries.removeFirst();
}

void EngineFeed::setJsonView(const QString &text)
{
    // The digest is taken outside the lock: the engine does not wait for a page being drawn.
    const QString digest = text.size() <= maxDocumentCharacters ? documentDigestOf(text) : QString();
    std::lock_guard lock(m_mutex);
    m_jsonView = text;
    // An empty digest means the text was too long to keep. A known one is not appended again, so
    // m_documentOrder and m_documents hold the same digests.
    if (digest.isEmpty() || m_documents.contains(digest))
        return;
    m_documents.insert(digest, text);
    m_documentOrder.append(digest);
    while (m_documentOrder.size() > maxDocuments)
        m_documents.remove(m_documentOrder.takeFirst());
}

QList<EngineFeed::Entry> EngineFeed::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

QString EngineFeed::jsonView() const
{
    std::lock_guard lock(m_mutex);
    return m_jsonView;
}

QString EngineFeed::documentWithDigest(const QString &digest) const
{
    std::lock_guard lock(m_mutex);
    return m_documents.value(digest);
}

} // namespace veltrano
