#include "text/Windows1252.h"

namespace veltrano {

namespace {

// Windows-1252 bytes 0x80 to 0x9F. The five bytes the code page leaves unused (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// keep their own code, as Windows reads them, so that a byte read from the back office is written back to a file
// as it came in.
// clang-format off
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

char windows1252Byte(char16_t code)
{
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return static_cast<char>(code);
    for (int i = 0; i < 32; ++i) {
        if (windows1252High[i] == code)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray toWindows1252(const QString &text)
{
    // Sized once and filled in place; a surrogate pair takes one byte, so the text may come out shorter.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    const QChar *in = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = in[i];
        if (c.isHighSurrogate() && i + 1 < size && in[i + 1].isLowSurrogate()) {
            ++i; // one character outside the code page, written once
            *out++ = '?';
        } else if (c.isSurrogate()) {
            *out++ = '?';
        } else {
            *out++ = windows1252Byte(c.unicode());
        }
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

QString fromWindows1252(QByteArrayView bytes)
{
    // Sized once and filled in place: the back office's text columns are decoded through here row by row.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto code = static_cast<unsigned char>(bytes[i]);
        out[i] = (code >= 0x80 && code <= 0x9F) ? QChar(windows1252High[code - 0x80]) : QChar(code);
    }
    return text;
}

} // namespace veltrano
