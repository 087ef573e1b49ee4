// The column decoders over any bytes, in every character set the program reads (NONE stands for the set the
// installation names): the first byte picks the set, the rest is the column's bytes. Single-byte sets give the
// same bytes back when the text is written again, and every text survives the packed form rows are kept in.

#include "FuzzInput.h"

#include "backoffice/FieldValue.h"
#include "backoffice/FirebirdCharset.h"

#include <QString>

namespace {

using veltrano::FirebirdCharset;

struct Charset {
    const char *name; // as the installation's "DbCharset" names it, for NONE
    int id;
};

// NONE is read in the set the installation gives for it; the ids are Firebird's.
constexpr Charset kCharsets[] = {
    { "OCTETS", FirebirdCharset::Octets },
    { "ASCII", FirebirdCharset::Ascii },
    { "UNICODE_FSS", FirebirdCharset::UnicodeFss },
    { "UTF8", FirebirdCharset::Utf8 },
    { "ISO8859_1", FirebirdCharset::Iso8859_1 },
    { "WIN1252", FirebirdCharset::Win1252 },
    { "win1252", FirebirdCharset::None },
    { "utf8", FirebirdCharset::None },
    { "ISO8859_1", FirebirdCharset::None },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const Charset &charset = kCharsets[data[0] % std::size(kCharsets)];
    const QByteArray bytes = fuzzinput::bytesOf(data + 1, size - 1);
    const int id = charset.id == FirebirdCharset::None ? FirebirdCharset::idForName(QString::fromLatin1(charset.name))
                                                       : charset.id;

    const QString text = FirebirdCharset::decode(bytes, id);
    const QString fixed = FirebirdCharset::decodeFixedLength(bytes.constData(), bytes.size(), id);
    if (!text.startsWith(fixed))
        fuzzinput::broken("a CHAR value is not the start of the same bytes read as VARCHAR");
    if (id != FirebirdCharset::Octets && fixed.endsWith(QLatin1Char(' ')))
        fuzzinput::broken("a CHAR value kept the engine's padding");
    const QByteArray again = FirebirdCharset::encode(text, id);
    if (FirebirdCharset::maxBytesPerCharacter(id) == 1 && id != FirebirdCharset::Ascii && again != bytes)
        fuzzinput::broken("a single-byte set did not give its bytes back");
    if (FirebirdCharset::decode(again, id) != text && FirebirdCharset::maxBytesPerCharacter(id) > 1
        && !text.contains(QChar(QChar::ReplacementCharacter)))
        fuzzinput::broken("UTF-8 text did not read back as written");

    QByteArray packed;
    veltrano::FieldValue::fromText(text).appendPacked(packed);
    const char *at = packed.constData();
    if (veltrano::FieldValue::readPacked(at).toText() != text || at != packed.constData() + packed.size())
        fuzzinput::broken("the packed form did not give the text back");
    return 0;
}
