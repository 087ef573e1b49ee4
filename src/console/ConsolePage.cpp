/*
 * Builds the console's HTML as strings and keeps no state, so requests on different threads can
 * call it at once. escaped() is the base: the other functions pass their plain texts through it,
 * while the arguments whose names end in Html are inserted untouched and must arrive already
 * escaped. page() puts the frame and the menu round a body made of such pieces, and its logout
 * button is a postForm() like the others. The class names written here are those styleSheet()
 * describes.
 */
#include "console/ConsolePage.h"

#include <QStringList>

namespace veltrano::ConsolePage {

// Goes over the text once, so the "&" of a reference it has just written is not escaped again:
// a<"b" becomes a&lt;&quot;b&quot;. Escaping a text twice would show the references to the reader.
// Both kinds of quote are replaced, so the result also fits inside a quoted attribute.
QString escaped(const QString &text)
{
    QString html;
    // An eighth more than the text, to avoid most regrowth; it is no limit, and the string grows
    // further when many characters are replaced.
    html.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            html += QLatin1String("&amp;");
            break;
        case u'<':
            html += QLatin1String("&lt;");
            break;
        case u'>':
            html += QLatin1String("&gt;");
            break;
        case u'"':
            html += QLatin1String("&quot;");
            break;
        case u'\'':
            html += QLatin1String("&#39;");
            break;
        default:
            html += c;
        }
    }
    return html;
}

// The token is the first field of the form, then come the hidden pairs, then extraHtml. The order
// matters for a repeated name: formFields() keeps the first value, so a field in extraHtml cannot
// replace the token or a hidden one.
QString postForm(const QString &action, const QString &formToken, const QString &buttonText,
    const QStringList &hiddenFields, const QString &extraHtml, const QString &buttonClass)
{
    QString html = QStringLiteral("<form method=\"post\" action=\"%1\" class=\"inline\">").arg(escaped(action));
    html += QStringLiteral("<input type=\"hidden\" name=\"token\" value=\"%1\">").arg(escaped(formToken));
    // Takes the list two by two, name then value. A last name without a value is left out: with
    // three entries only the first pair is written.
    for (qsizetype i = 0; i + 1 < hiddenFields.size(); i += 2)
        html += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                    .arg(escaped(hiddenFields[i]), escaped(hiddenFields[i + 1]));
    // Inserted as it is, since it holds labels and inputs; values inside it must be escaped by the
    // caller.
    html += extraHtml;
    // The blank before "class" belongs to the inserted piece, so a button without a class gets no
    // stray attribute.
    html += QStringLiteral("<button type=\"submit\"%1>%2</button></form>")
                .arg(buttonClass.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(escaped(buttonClass)),
                    escaped(buttonText));
    return html;
}

QString dateTimeText(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("—");
}

// Escapes first and turns line breaks into tags after; the other way round, the tag itself would
// be shown as text.
QString message(const QString &text, bool error)
{
    return QStringLiteral("<div class=\"message%1\" role=\"status\">%2</div>")
        .arg(error ? QStringLiteral(" error") : QString(), escaped(text).replace(u'\n', QStringLiteral("<br>")));
}

QString preformatted(const QString &text)
{
    return QStringLiteral("<pre>") + escaped(text) + QStringLiteral("</pre>");
}

// An empty operatorName stands for nobody logged in: the menu is left out and formToken is not
// used.
QString page(const QString &title, const QString &bodyHtml, const QString &operatorName, const QString &formToken)
{
    QString menu;
    if (!operatorName.isEmpty()) {
        // Leaving is a form and not a link, because it changes the session and its POST must carry
        // the token.
        menu = QStringLiteral("<nav><a href=\"/\">Estado</a><a href=\"/duvidas\">Aditivos em dúvida</a>"
                              "<a href=\"/enviados\">Enviados</a><a href=\"/registros\">Registros</a>"
                              "<a href=\"/trabalhos\">Processos Manual</a><span class=\"who\">")
            + escaped(operatorName) + QStringLiteral("</span>")
            + postForm(QStringLiteral("/sair"), formToken, QStringLiteral("Sair")) + QStringLiteral("</nav>");
    }
    // "%1" stands twice, in the title and in the heading, and both are filled. The three values go
    // in with one arg() call, so a "%2" or "%3" inside the title or the body is not taken for a
    // place to fill.
    return QStringLiteral("<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1 - Veltrano</title><link rel=\"stylesheet\" href=\"/estilo.css\"></head><body>"
                          "<header><span class=\"brand\">Veltrano</span>%2</header><main><h1>%1</h1>%3</main>"
                          "</body></html>")
        .arg(escaped(title), menu, bodyHtml);
}

// Points to a literal, valid for the whole run and not to be freed. The server's
// Content-Security-Policy allows styles only from the console's own address, so a style written
// inside a page would be ignored: new looks belong here, under a class name the pages use.
const char *styleSheet()
{
    return R"css(*{box-sizing:border-box}
body{margin:0;font-family:Tahoma,Verdana,"DejaVu Sans",sans-serif;font-size:15px;color:#1c2430;background:#f3f5f8}
header{display:flex;flex-wrap:wrap;align-items:center;gap:.5rem 1rem;background:#1f3b57;color:#fff;padding:.6rem 1rem}
header .brand{font-weight:bold;font-size:1.1rem}
nav{display:flex;flex-wrap:wrap;align-items:center;gap:.3rem .9rem;flex:1}
nav a{color:#fff;text-decoration:none;padding:.2rem 0}
nav a:hover,nav a:focus{text-decoration:underline}
nav .who{margin-left:auto;opacity:.85}
main{padding:1rem;max-width:1200px;margin:0 auto}
h1{font-size:1.35rem;margin:.2rem 0 1rem}
h2{font-size:1.1rem;margin:1.4rem 0 .5rem}
section,.card{background:#fff;border:1px solid #d5dbe3;border-radius:6px;padding:.8rem 1rem;margin-bottom:1rem}
table{border-collapse:collapse;width:100%;background:#fff}
th,td{border-bottom:1px solid #e1e6ec;padding:.35rem .5rem;text-align:left;vertical-align:top}
th{background:#eef2f6}
.scroll{overflow-x:auto}
pre{white-space:pre-wrap;word-break:break-word;background:#0f1720;color:#e6edf3;padding:.7rem;border-radius:5px;max-height:32rem;overflow:auto;font-size:13px}
form.inline{display:inline-block;margin:.15rem .3rem .15rem 0}
label{display:block;margin:.4rem 0 .15rem}
input[type=text],input[type=password],input[type=date],input[type=search]{font:inherit;padding:.35rem .45rem;border:1px solid #9aa7b4;border-radius:4px;max-width:100%}
button{font:inherit;padding:.4rem .9rem;border:1px solid #1f3b57;border-radius:4px;background:#1f3b57;color:#fff;cursor:pointer}
button.secondary{background:#fff;color:#1f3b57}
button.danger{background:#8a1c1c;border-color:#8a1c1c}
.message{padding:.6rem .8rem;border-radius:5px;margin-bottom:1rem;background:#e7f3ea;border:1px solid #9bc9a6}
.message.error{background:#fbeaea;border-color:#e0a1a1}
.on{color:#1b6b2f;font-weight:bold}.off{color:#8a1c1c;font-weight:bold}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.3rem 1rem;margin:0}
dt{font-weight:bold}dd{margin:0}
@media (max-width:820px){dl{grid-template-columns:1fr}dt{margin-top:.4rem}main{padding:.6rem}th,td{padding:.3rem}}
)css";
}

} // namespace veltrano::ConsolePage
