#pragma once

#include "api/DocumentLines.h"

namespace veltrano {

class Row;

// The values of the "addition" object from a row that has an addition's columns
// (the pending selection, or the operations joined with their addition). Null amounts read as 0, a null date as
// day zero.
AdditionValues additionValuesOfRow(const Row &row);

} // namespace veltrano
