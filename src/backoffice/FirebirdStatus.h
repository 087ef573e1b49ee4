#pragma once

// Turning a Firebird status vector into a DatabaseError. For the sources that talk to the Firebird API only:
// it includes the Firebird headers.

#include "backoffice/DatabaseError.h"

#include <firebird/Interface.h>

namespace veltrano {

// The client's own wording of the status (one line per message, as IUtil::formatStatus gives it) and its codes.
// Message bytes that are not UTF-8 (a value quoted back from the database) are read in `fallbackCharset`.
DatabaseError databaseErrorFromStatus(const Firebird::IStatus *status, int fallbackCharset);

} // namespace veltrano
