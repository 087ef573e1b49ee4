#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <variant>

namespace veltrano {

// The value of one SQL parameter: null, an integer, a floating-point number, a text, a date or a date-time (its
// wall-clock date and time are sent as they are, whatever its time spec).
using ParameterValue = std::variant<std::monostate, qint64, double, QString, QDate, QDateTime>;

} // namespace veltrano
