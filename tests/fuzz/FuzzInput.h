#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What the fuzz targets share: the input as bytes, split where a target reads two parts, and the end of a run
// that broke a rule (libFuzzer keeps the input that did it).
namespace fuzzinput {

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The part before the first line feed and the part after it; without a line feed, `fallback` and everything.
struct TwoParts {
    QByteArray first;
    QByteArray rest;
};

inline TwoParts splitAtLineFeed(const QByteArray &bytes, const QByteArray &fallback)
{
    const qsizetype lineFeed = bytes.indexOf('\n');
    if (lineFeed < 0)
        return { fallback, bytes };
    return { bytes.first(lineFeed), bytes.sliced(lineFeed + 1) };
}

// Ends the run on a broken rule; the input is what libFuzzer saves and the replay names.
[[noreturn]] inline void broken(const char *rule)
{
    std::fprintf(stderr, "fuzz: broken rule: %s\n", rule);
    std::abort();
}

} // namespace fuzzinput
