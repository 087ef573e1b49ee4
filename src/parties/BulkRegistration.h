#pragma once

#include "parties/PartyFormFields.h"

#include <QString>

#include <functional>

namespace veltrano {

class Row;
class SelectedRows;
struct JobContext;
struct PlatformLogin;

// The walk both bulk registrations make: each row's form posted to `resource` with the login's token, in order,
// until the program is told to end; each answer handed to `answered`. A failed request is not caught: it ends the
// run at that row, and the engine shows its message.
void postEachRow(JobContext &ctx, const SelectedRows &rows, const PlatformLogin &login, const QString &resource,
    const std::function<PartyFormFields(const Row &row)> &form,
    const std::function<void(const Row &row, const QString &answer)> &answered);

} // namespace veltrano
