#pragma once

// The messages a statement exchanges with the engine: the input message that carries its parameter values, and
// the reading of each fetched row of its output. For the sources that talk to the Firebird API only: it includes
// the Firebird headers.

#include "backoffice/FieldValue.h"
#include "backoffice/FirebirdHandles.h"
#include "backoffice/ParameterValue.h"

#include <QStringList>

#include <firebird/Interface.h>

#include <vector>

namespace veltrano {

// The input message of one statement execution: the statement's own parameter descriptions, with each type
// changed to the type of the value we hold, so that the server converts it to the parameter's type by its own
// rules (a text "123" for an integer parameter, a date for a timestamp).
struct InputMessage {
    Held<Firebird::IMessageMetadata> metadata;
    std::vector<unsigned char> buffer;
};

// Text is written in each parameter's own character set; in `noneCharset` for a parameter without one
// (ConnectionSettings::noneCharset), and for a value that the server converts to another type. Gives an empty
// message for a statement without parameters. Throws DatabaseError when `values` does not hold one value per
// parameter, or a text is longer than a parameter can carry.
InputMessage buildInputMessage(Firebird::ThrowStatusWrapper *status, Firebird::IStatement *statement,
    const std::vector<ParameterValue> &values, int noneCharset);

// The column values of one fetched row of the output message `meta`: text decoded by each column's own character
// set (`noneCharset` for text without one), a BLOB read whole through the transaction that fetched it when
// `readBlobContent` says so for its column, else FieldValue::unreadBlob() (null stays null). `names` are the
// columns' names, for the error about a type this program cannot read (a DatabaseError).
std::vector<FieldValue> readRow(Firebird::ThrowStatusWrapper *status, Firebird::IAttachment *attachment,
    Firebird::ITransaction *transaction, Firebird::IMessageMetadata *meta, const unsigned char *row,
    const QStringList &names, const std::vector<bool> &readBlobContent, int noneCharset);

} // namespace veltrano
