// The member reader over any answer: the first line names the member, the rest is the answer.

#include "FuzzInput.h"

#include "api/JsonMemberReader.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [name, answer] = fuzzinput::splitAtLineFeed(fuzzinput::bytesOf(data, size), "UUID");
    const QString text = QString::fromUtf8(answer);
    for (const veltrano::RegionalSettings &regional :
        { veltrano::RegionalSettings::brazilian(), veltrano::RegionalSettings::fullStop() })
        veltrano::jsonMemberText(text, QString::fromUtf8(name), regional);

    // The reduction to ASCII never adds a quotation mark or a backslash, so it cannot change how JSON splits.
    const QString reduced = veltrano::reducedToAscii(text);
    for (const QChar c : reduced) {
        if (c.unicode() > 127)
            fuzzinput::broken("reducedToAscii left a character outside ASCII");
    }
    if (reduced.count(u'"') != text.count(u'"') || reduced.count(u'\\') != text.count(u'\\'))
        fuzzinput::broken("reducedToAscii changed the quotation marks or backslashes");
    return 0;
}
