#pragma once

#include "export/AdditionRecordFolder.h"

#include <QString>

namespace veltrano {

class BackofficeConnection;
class Row;
class SelectedRows;

// What identifies an addition, as one line of text: its date and its titles (number, due date and face value,
// ordered by number); its key and merchant are the record's key. Values that change in the normal course of
// business (balances, statuses, the buyers' data) are not part of it, so an addition whose title was paid is
// still the addition the platform holds, while one deleted and entered again with other titles is not.
QString additionIdentity(const Row &addition, const SelectedRows &titles);
// The identity of the addition as its row and titles stand now; empty when the row is gone.
QString currentAdditionIdentity(BackofficeConnection &database, const AdditionKey &key);
// What differs between two identities, for the operator ("a data mudou de ... para ...; o título ... ").
QString identityChanges(const QString &before, const QString &now);

} // namespace veltrano
