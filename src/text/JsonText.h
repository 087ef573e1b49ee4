#pragma once

#include <QString>

namespace veltrano {

// The value escaped for placement between the quotation marks of a JSON string: '"' and '\' get a backslash,
// control characters below U+0020 become \b \f \n \r \t or \u00xx (lower-case hexadecimal). Every other
// character, accented letters included, stays as it is.
QString jsonStringContent(const QString &value);
// The same, appended to `escaped` (a document line built in place).
void appendJsonStringContent(QString &escaped, const QString &value);
// Whether the value holds a character that the above escape: otherwise it is its own content.
bool jsonStringNeedsEscape(QStringView value);

} // namespace veltrano
