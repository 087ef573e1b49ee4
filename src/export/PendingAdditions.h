#pragma once

#include <QDate>

#include <optional>

namespace veltrano {

class Query;

// The pending additions: rows of aditivos without a platform identifier and not marked sent, whose merchant is
// active and has a web e-mail with "@", joined with the merchant's row. With openTitlesDate, an addition dated
// before that date is selected only while one of its titles is still open.
//
// Rebuilds the text of `Aditivos` from nothing, opens it (every row is fetched) and leaves it on its first row.
// Returns the number of rows.
int openPendingAdditions(Query &Aditivos, const std::optional<QDate> &openTitlesDate);

} // namespace veltrano
