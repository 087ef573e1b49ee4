#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace veltrano {

// What the console reads from a browser's request, by its own rules: no value is trusted to be of any form.
namespace ConsoleRequest {

// The fields of an application/x-www-form-urlencoded body: "+" is a blank, "%XX" a byte, the bytes UTF-8
// (invalid sequences become U+FFFD). A name given twice keeps its first value. At most maxFields fields.
inline constexpr qsizetype maxFields = 64;
QHash<QString, QString> formFields(const QByteArray &body);

// The value of the cookie named in a Cookie header ("a=1; b=2"); empty when it is not there.
QString cookie(const QByteArray &header, const QByteArray &name);

} // namespace ConsoleRequest

} // namespace veltrano
