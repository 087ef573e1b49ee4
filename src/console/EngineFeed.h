#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

namespace veltrano {

// What the engine's host hands the console as the jobs run, kept for its pages: the service log of the last
// cycles (each cycle's start marked), the JSON view, and the documents the view showed, by their SHA-256 (the
// digest an in-flight record keeps), so that the page of an addition in doubt shows the very document that went
// out. Bounded: the last maxEntries entries, the last maxDocuments documents of up to maxDocumentCharacters.
// Any thread.
class EngineFeed {
public:
    static constexpr qsizetype maxEntries = 5000;
    static constexpr qsizetype maxDocuments = 64;
    static constexpr qsizetype maxDocumentCharacters = 1024 * 1024;

    struct Entry {
        QDateTime at;
        QString text;
        bool cycleStart = false; // the service log was cleared here: a run began
    };

    void clearLog();
    void addLogEntry(const QString &entry);
    void setJsonView(const QString &text);

    QList<Entry> entries() const;
    QString jsonView() const;
    // The document of that digest, when the view showed it since the program started; empty otherwise.
    QString documentWithDigest(const QString &digest) const;

private:
    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
    QString m_jsonView;
    QHash<QString, QString> m_documents;
    QStringList m_documentOrder;
};

} // namespace veltrano
