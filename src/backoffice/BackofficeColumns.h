#pragma once

#include <QStringList>

namespace veltrano {

// The columns the program reads from the firm's tables, declared by the selections that read them: a
// selection fails at once when the statement does not return one of these, instead of a row reading wrong.
const QStringList &merchantColumns(); // cedentes
const QStringList &titleColumns(); // movimento_geral

} // namespace veltrano
