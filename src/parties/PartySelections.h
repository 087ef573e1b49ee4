#pragma once

#include "backoffice/SelectedRows.h"
#include "backoffice/Statement.h"

namespace veltrano {

class BackofficeConnection;

// The merchants the bulk registration sends: active, with a web e-mail holding "@", by name. Every row has the
// columns merchantColumns() declares.
SelectedRows selectMerchantsToRegister(BackofficeConnection &database);

// The merchant `code` when it is active and has a web e-mail; no row otherwise.
SelectedRows selectActiveMerchant(BackofficeConnection &database, qint64 code);
Statement activeMerchantStatement(qint64 code); // the statement of that selection

// Every buyer, by name.
SelectedRows selectAllBuyers(BackofficeConnection &database);

// The buyer `code`; no row when there is none.
SelectedRows selectBuyer(BackofficeConnection &database, qint64 code);
Statement buyerStatement(qint64 code); // the statement of that selection

} // namespace veltrano
