#pragma once

#include <locale.h>

namespace veltrano {

// Makes the Firebird client read database file names as UTF-8, as the program writes them, in this thread while
// it lives. The client converts a name from UTF-8 to the system's character set with the C library, and keeps
// the converter it made at its first use for the whole process: made under the C/POSIX locale (a service or a
// container without one), it knows only ASCII and every name with an accent fails ("Cannot transliterate
// character between character sets"). Every attachment or creation goes through one of these, so the first use
// always finds UTF-8.
class Utf8FileNames {
public:
    Utf8FileNames()
        : m_utf8(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)))
        , m_previous(m_utf8 ? ::uselocale(m_utf8) : static_cast<locale_t>(nullptr))
    {
    }
    Utf8FileNames(const Utf8FileNames &) = delete;
    Utf8FileNames &operator=(const Utf8FileNames &) = delete;
    ~Utf8FileNames()
    {
        if (!m_utf8)
            return;
        ::uselocale(m_previous);
        ::freelocale(m_utf8);
    }

private:
    locale_t m_utf8;
    locale_t m_previous;
};

} // namespace veltrano
