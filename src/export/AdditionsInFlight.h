#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace veltrano {

// An addition's key in the back office: borderô, addition number, merchant code and area.
struct AdditionKey {
    qint64 bordero = 0;
    qint64 addition = 0;
    qint64 merchant = 0;
    qint64 area = 0;

    // "borderô/aditivo/cedente/área", e.g. "1024/2/17/1": how the operator names the addition to the program.
    QString text() const;
    static std::optional<AdditionKey> parse(const QString &text);
    bool operator==(const AdditionKey &) const = default;
};

// What this program knows of an addition whose document went to the platform without an outcome written back.
struct InFlightAddition {
    enum class State {
        Sending,    // the document is on its way; the program that sends it clears the record when it knows
        InDoubt,    // the platform may or may not hold it: never sent again until the operator says so
        OnPlatform, // the platform holds it (its answer said so, or the operator did): written back next cycle
    };
    AdditionKey key;
    State state = State::Sending;
    QDateTime sentAt;     // when the document was sent
    QString merchantName; // for the operator
    int titleCount = 0;
    QString reason;       // InDoubt: why the outcome is not known
    QString identifier;   // OnPlatform: the platform's identifier; empty when none is known
};

// A record of this folder could not be written, read or removed; what() says which and why.
class InFlightStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder "EmEnvio" in the program's folder: one file per addition whose document was sent and whose outcome
// the database does not hold yet. It is what lets the program tell, after it died or lost an answer, that an
// addition may already be on the platform, so that it is held instead of posted a second time.
//
// A record is written to disk and flushed (the file and the folder) before the request that it announces;
// removing one is not flushed: a record that comes back after a crash names an addition that the database no
// longer has pending, and is dropped then.
class AdditionsInFlight {
public:
    explicit AdditionsInFlight(const QString &programFolder);

    QString folder() const { return m_folder; }

    // Writes the record, replacing the one of its addition, durably. Throws InFlightStoreError.
    void put(const InFlightAddition &record) const;
    // Removes the record of the addition, if any. Throws InFlightStoreError when it stays.
    void remove(const AdditionKey &key) const;
    // The record of the addition; nothing when there is none. A record that cannot be read whole comes back
    // in doubt, with the reason.
    std::optional<InFlightAddition> find(const AdditionKey &key) const;
    // Every record, ordered by key, read as find() reads one.
    QList<InFlightAddition> all() const;

    // The operator's two answers for an addition held in doubt, from the window or the command line; the next
    // cycle acts on them. Each gives the record as it was, and throws InFlightStoreError, with a message for the
    // operator, when the addition is not in doubt.
    // The platform does not hold it: it is sent again, as any pending addition.
    InFlightAddition releaseForSending(const AdditionKey &key) const;
    // The platform holds it (with this identifier, or none known): it is written back as sent, never sent again.
    // An identifier that is not of the platform's 8-4-4-4-12 form is refused.
    InFlightAddition markOnPlatform(const AdditionKey &key, const QString &identifier) const;

private:
    QString pathOf(const AdditionKey &key) const;
    InFlightAddition heldInDoubt(const AdditionKey &key) const;
    InFlightAddition read(const QString &path) const;

    QString m_folder;
};

// True for the 8-4-4-4-12 hexadecimal form of a platform identifier.
bool isPlatformIdentifier(const QString &text);

// The state as written in a record and shown to the operator ("enviando", "em dúvida", "na plataforma").
QString inFlightStateText(InFlightAddition::State state);

} // namespace veltrano
