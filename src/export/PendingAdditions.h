#pragma once

#include "backoffice/SelectedRows.h"
#include "backoffice/Statement.h"

#include <QDate>

#include <optional>

namespace veltrano {

class BackofficeConnection;

// The pending additions: rows of aditivos without a platform identifier and not marked sent, whose merchant is
// active and has a web e-mail with "@", joined with the merchant's row, by merchant, borderô, addition and area.
// With openTitlesDate, an addition dated before that date is selected only while one of its titles is still
// open.
SelectedRows selectPendingAdditions(BackofficeConnection &database, const std::optional<QDate> &openTitlesDate);
// The statement of that selection.
Statement pendingAdditionsStatement(const std::optional<QDate> &openTitlesDate);

} // namespace veltrano
