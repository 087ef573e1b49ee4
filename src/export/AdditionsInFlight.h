#pragma once

#include "export/AdditionRecordFolder.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltrano {

// What this program knows of an addition whose document went to the platform without an outcome written back.
// The truth of "this addition may be on the platform" is its row's mark (export/Addition.h); the record adds
// what only the sender knows: when, why, and what was sent.
struct InFlightAddition {
    enum class State {
        Sending, // the document is on its way; the program that sends it clears the record when it knows
        InDoubt, // the platform may or may not hold it: never sent again until the operator says so
        OnPlatform, // the platform holds it (its answer said so, or the operator did): written back next cycle
        NotTaken, // the platform did not take it, but the mark could not be put back yet: the next cycle does
    };
    AdditionKey key;
    State state = State::Sending;
    QDateTime sentAt; // when the document was sent
    QString merchantName; // for the operator
    int titleCount = 0;
    QString reason; // InDoubt: why the outcome is not known
    QString identifier; // OnPlatform: the platform's identifier, lower case; empty when none is known
    QString documentDigest; // documentDigestOf the document sent; empty in a record written before it was kept
    // What identifies the addition as it was sent (additionIdentity); empty in a record written before it was kept.
    QString identity;
    // Written once the row carries the mark; a record without it was written by a version that did not mark rows.
    bool markedInDatabase = false;
    QString previousMark; // what atualizado_web held before the mark: empty for null, or "N"
    bool answeredByOperator = false; // OnPlatform: the operator said so, and may still take it back
    QDateTime changedAt; // read only: when the record was last written (its state is that old)
};

// The folder "EmEnvio" in the program's folder: one file per addition whose document was sent and whose outcome
// the database does not hold yet. It is what lets the program tell, after it died or lost an answer, that an
// addition may already be on the platform, so that it is held instead of posted a second time.
//
// A record is written to disk and flushed (the file and the folder) before the request that it announces;
// removing one is not flushed: a record that comes back after a crash names an addition that the database no
// longer has pending, and is dropped then.
//
// The folder is read as AdditionRecordFolder reads one: files of other names are passed over, temporary files of
// a dead writer removed, and an entry of a record's name that cannot be read (a folder, a file without its
// addition or state, an identifier that is not the platform's) holds its addition in doubt, with the reason.
class AdditionsInFlight {
public:
    explicit AdditionsInFlight(const QString &programFolder);

    QString programFolder() const { return m_programFolder; }
    QString folder() const { return m_records.path(); }

    // Writes the record, replacing the one of its addition, durably. An identifier that is not of the
    // platform's form is refused. Throws InFlightStoreError.
    void put(const InFlightAddition &record) const;
    // Writes the record only when its addition has none (nor anything else of its name), as durably as put():
    // false when there is one, which is then left as it is. Throws InFlightStoreError.
    bool putNew(const InFlightAddition &record) const;
    // Removes the record of the addition, if any. Throws InFlightStoreError when it stays.
    void remove(const AdditionKey &key) const;
    // The record of the addition; nothing when there is none.
    std::optional<InFlightAddition> find(const AdditionKey &key) const;
    // Every record, ordered by key. Notes, when given, receive one sentence for the log per name passed over.
    QList<InFlightAddition> all(QStringList *notes = nullptr) const;

    // The record the operator may answer (see export/AdditionDoubts.h): one in doubt, one "sending" whose
    // sender is gone (`senderGone`: nobody holds the row), or the operator's own "on the platform" not yet
    // written back. Throws InFlightStoreError, with a message for the operator, for any other.
    InFlightAddition answerable(const AdditionKey &key, bool senderGone) const;
    // The operator's "on the platform" in the record (with this identifier, or none known): the next cycle writes
    // it back as sent. The identifier is stored in lower case. One not of the platform's 8-4-4-4-12 form, or that
    // another record of the folder holds, is refused. Gives the record as it was.
    InFlightAddition markOnPlatform(const AdditionKey &key, const QString &identifier, bool senderGone) const;

private:
    InFlightAddition read(const AdditionRecordFolder::Entry &entry) const;

    QString m_programFolder;
    AdditionRecordFolder m_records;
};

// Names a document's text: the SHA-256 of its UTF-8 bytes, 64 lower-case hexadecimal digits.
QString documentDigestOf(const QString &documentText);

// A record that stays "enviando" longer than a request can last was left by a program that ended while sending;
// one that stays "na plataforma" this long was not written back by the cycles since. With no copy of the program
// running on the folder, nobody is sending: a record "enviando" is left over after a short grace (a copy that
// ended a moment ago, a copy starting).
inline constexpr qint64 staleRecordMinutes = 15;
inline constexpr qint64 senderGoneMinutes = 2;
// Minutes the record has been in its state at `now`, when that is longer than it should be (a record in doubt
// waits for the operator, never too long); nothing otherwise. copyRunning: a copy of the program holds the folder.
std::optional<qint64> staleMinutes(const InFlightAddition &record, bool copyRunning, const QDateTime &now);
// The records of that state that are stale.
int staleCount(
    const QList<InFlightAddition> &records, InFlightAddition::State state, bool copyRunning, const QDateTime &now);

// The state as written in a record and shown to the operator ("enviando", "em dúvida", "na plataforma",
// "não recebido").
QString inFlightStateText(InFlightAddition::State state);

} // namespace veltrano
