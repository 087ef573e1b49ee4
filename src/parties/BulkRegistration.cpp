/*
 * Sends one form per row, each answer handed over before the next row's form is built.
 */
#include "parties/BulkRegistration.h"

#include "api/SessionRequests.h"
#include "backoffice/SelectedRows.h"
#include "context/JobContext.h"

namespace veltrano {

void postEachRow(JobContext &ctx, const SelectedRows &rows, const PlatformLogin &login, const QString &resource,
    const std::function<PartyFormFields(const Row &row)> &form,
    const std::function<void(const Row &row, const QString &answer)> &answered)
{
    for (const Row row : rows) {
        // Looked at between rows only: a request already under way is finished and its answer
        // handed over.
        if (ctx.host.stopRequested())
            break;
        answered(row, sendRequest(ctx.platform, login.baseUrl, { HttpMethod::Post, resource, form(row), {} }).content);
    }
}

} // namespace veltrano
