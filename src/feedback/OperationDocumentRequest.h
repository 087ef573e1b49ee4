#pragma once

#include "api/PlatformAnswer.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace veltrano {

class RowClaim;
struct JobContext;

// Sends one feedback document with PUT to the resource: the document goes to the JSON view and, as its whole
// text, into the request body. Returns the answer when the request completed (any status below 500).
// When it failed (no answer, status 500 or above), keeps a copy of the document under copyFileName in the
// working folder if "Salvar Json" is ticked, drops the operation's claim, shows "Erro: " and the failure's
// message, and returns nothing. A copy that cannot be written throws FileWriteError.
std::optional<PlatformAnswer> sendOperationDocument(JobContext &ctx, const QString &resource,
    const QStringList &documentLines, const QString &copyFileName, RowClaim &claim);

} // namespace veltrano
