// The log's secret scrubber over any text: the first line is the password the program holds, the rest the text.

#include "FuzzInput.h"

#include "app/log/SecretScrubber.h"

#include <QString>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [secret, text] = fuzzinput::splitAtLineFeed(fuzzinput::bytesOf(data, size), "s3nha");
    const QString password = QString::fromUtf8(secret);
    veltrano::SecretScrubber scrubber;
    scrubber.setSecret(QStringLiteral("PassAut"), password);
    // A long secret too, as installations have them: the password repeated past a few thousand characters, and
    // the text with it in its middle.
    QString longPassword = password;
    while (!password.isEmpty() && longPassword.size() < 2100)
        longPassword += password;
    scrubber.setSecret(QStringLiteral("DbPassword"), longPassword);
    // A token the session received, masked bare wherever it shows: the password reversed.
    QString token = password;
    std::reverse(token.begin(), token.end());
    scrubber.keepToken(token);
    const QString input = QString::fromUtf8(text);
    const QString once = scrubber.scrub(input);
    const QString longOnce = scrubber.scrub(input + longPassword + input);
    // A blank password is no secret; the mask next to text could spell one that holds "*"; any other never shows.
    if (!password.trimmed().isEmpty() && !password.contains(u'*')
        && (once.contains(password) || longOnce.contains(password)))
        fuzzinput::broken("the password shows in the scrubbed text");
    scrubber.scrub(once);
    return 0;
}
