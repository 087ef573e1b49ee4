// The reading of an answer to "titles/add": whatever the answer, the addition counts as taken exactly when the
// answer holds "UUID", and its identifier is empty or has the form of one.

#include "FuzzInput.h"

#include "export/Addition.h"

#include <QString>

namespace {

bool hasIdentifierForm(const QString &text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hex)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzinput::bytesOf(data, size));
    const veltrano::AdditionAnswer answer = veltrano::readAdditionAnswer(text);
    if (answer.taken != text.contains(QStringLiteral("UUID")))
        fuzzinput::broken("taken does not follow \"UUID\" in the answer");
    if (!answer.identifier.isEmpty() && (!answer.taken || !hasIdentifierForm(answer.identifier)))
        fuzzinput::broken("an identifier that does not have the form of one, or of an addition not taken");
    return 0;
}
