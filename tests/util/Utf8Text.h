#pragma once

#include <QString>

namespace testutil {

// A QString from a UTF-8 literal: the tests' texts hold the program's Portuguese as it is written.
inline QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace testutil
