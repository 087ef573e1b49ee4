#pragma once

#include "text/RegionalSettings.h"

#include <QString>

namespace veltrano {

// One top-level member of a JSON answer as text. The answer is first reduced to 7-bit ASCII (see
// reducedToAscii): characters written as \u escapes come through whole, raw ones do not. Member names are
// trimmed of codes 0 to 32 and compared case-sensitively with memberName as given; the last matching member wins.
// A string gives its content, true/false/null their words, an object or array the empty text. A number literal
// of 12 or more characters without "." gives its 64-bit integer form (a literal outside the 64-bit range, or one
// whose value is not whole, falls back to the general number form); every other number the general number form.
// Invalid JSON, a top-level value that is not an object, empty text or no matching member give the empty text.
QString jsonMemberText(const QString &json, const QString &memberName, const RegionalSettings &rs);

// The text with every character outside 0..127 replaced by one close ASCII character: accents dropped
// (á -> a, Ç -> C), typographic dashes, quotes and blanks by their plain forms, '?' where nothing is close.
// A replacement is never '"' or '\', so the reduction cannot change how JSON text splits into tokens.
QString reducedToAscii(const QString &text);

} // namespace veltrano
