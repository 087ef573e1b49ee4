#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace veltrano {

// The pages of the console are drawn on the server, in Portuguese, with no script and nothing loaded from
// elsewhere: one style sheet served by the program itself ("/estilo.css").
namespace ConsolePage {

// The text with &, <, >, " and ' written as HTML references.
QString escaped(const QString &text);

// A whole page: the menu (when operatorName is given), the title and the body's HTML.
QString page(const QString &title, const QString &bodyHtml, const QString &operatorName = QString(),
    const QString &formToken = QString());

// A form that posts to action with the session's token and the hidden fields given (name, value, ...), and a
// button; extraHtml goes inside the form before the button.
QString postForm(const QString &action, const QString &formToken, const QString &buttonText,
    const QStringList &hiddenFields = {}, const QString &extraHtml = QString(), const QString &buttonClass = QString());

// A moment in local time as the pages show it, "—" when there is none.
QString dateTimeText(const QDateTime &time);

// A box that tells the operator how a request went (red when error); a line break stays one.
QString message(const QString &text, bool error = false);

// The text as it is, in a <pre> block.
QString preformatted(const QString &text);

// The style sheet.
const char *styleSheet();

} // namespace ConsolePage

} // namespace veltrano
