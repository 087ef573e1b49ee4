#pragma once

#include "api/DocumentLines.h"

namespace veltrano {

class Query;

// The values of the "addition" object from the current row of a query that returns an addition's columns
// (the pending selection, or the operations joined with their addition). Null amounts read as 0, a null date as
// day zero.
AdditionValues additionValuesOfRow(const Query &row);

} // namespace veltrano
