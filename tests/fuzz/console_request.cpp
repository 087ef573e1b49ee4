// What the console reads from a browser: the first line is a Cookie header, the rest a form body.

#include "FuzzInput.h"

#include "console/ConsolePage.h"
#include "console/ConsoleRequest.h"

#include <QString>

namespace {

void requireNoMarkup(const QString &html)
{
    for (const QChar c : html) {
        if (c == u'<' || c == u'>' || c == u'"' || c == u'\'')
            fuzzinput::broken("escaped text holds a character of markup");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [cookieHeader, body] = fuzzinput::splitAtLineFeed(fuzzinput::bytesOf(data, size), QByteArray());
    const QHash<QString, QString> fields = veltrano::ConsoleRequest::formFields(body);
    if (fields.size() > veltrano::ConsoleRequest::maxFields)
        fuzzinput::broken("more form fields than the limit");
    for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
        // What a page shows of a field cannot open markup.
        requireNoMarkup(veltrano::ConsolePage::escaped(field.key()));
        requireNoMarkup(veltrano::ConsolePage::escaped(field.value()));
    }
    for (const char *name : { "veltrano_sessao", "veltrano_entrada" }) {
        const QString value = veltrano::ConsoleRequest::cookie(cookieHeader, name);
        if (value.contains(u';'))
            fuzzinput::broken("a cookie's value runs into the next cookie");
    }
    return 0;
}
