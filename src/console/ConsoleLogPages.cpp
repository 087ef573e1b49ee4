/*
 * Draws two pages of past events, reading the sources again on each request and keeping nothing
 * between them. The page of sent additions shows what SentAdditions finds for the search; the log
 * page joins the feed's last cycles with the end of the log file. serviceLogText() is static
 * because the jobs page uses it too, with one cycle where the log page asks for five. Text from
 * files and from the feed is escaped before it enters the HTML.
 */
#include "console/ConsoleLogPages.h"

#include "app/log/PersistentLog.h"
#include "console/ConsoleCall.h"
#include "console/ConsolePage.h"
#include "console/EngineFeed.h"
#include "console/SentAdditions.h"

#include <QDir>
#include <QFile>

#include <httplib.h>

namespace veltrano {

namespace {

using ConsolePage::dateTimeText;
using ConsolePage::escaped;
using ConsolePage::preformatted;

// 65,536 bytes: bounds what one request loads and sends, which matters on a page that reloads
// itself every 10 seconds.
constexpr qint64 logTailBytes = 64LL * 1024;

// The last bytes of the persistent log, from the start of a line.
QString logTail(const QString &path)
{
    QFile file(path);
    // A failure comes back as text, so it appears where the log would be and the rest of the page
    // still shows.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(o registro %1 não pôde ser lido: %2)").arg(path, file.errorString());
    // Taken once, so that the seek and the cut below agree even if the log grows in between; the
    // lines added meanwhile are then read as well.
    const qint64 size = file.size();
    if (size > logTailBytes)
        file.seek(size - logTailBytes);
    QByteArray bytes = file.readAll();
    // The seek can land inside a line, or inside a UTF-8 character, so everything up to the first
    // newline is dropped. With 65,546 bytes, reading starts at byte 10 and the text after the next
    // newline. A tail with no newline at all gives an empty text.
    if (size > logTailBytes) {
        const qsizetype newline = bytes.indexOf('\n');
        bytes = newline < 0 ? QByteArray() : bytes.sliced(newline + 1);
    }
    return QString::fromUtf8(bytes);
}

} // namespace

ConsoleLogPages::ConsoleLogPages(const QString &programFolder, EngineFeed &feed, PersistentLog &log)
    : m_programFolder(programFolder)
    , m_feed(feed)
    , m_log(log)
{
}

// Search and days come from the query of a GET, so the address alone repeats the search. Both are
// written back into the form.
void ConsoleLogPages::showSent(ConsoleCall &call)
{
    const QString search = QString::fromStdString(call.request.get_param_value("q")).trimmed();
    bool daysOk = false;
    int days = QString::fromStdString(call.request.get_param_value("dias")).toInt(&daysOk);
    // A missing or non-numeric value, or one outside 1 to 366, becomes 7: "abc", "0" and "400" all
    // show the last seven days, and the form then shows 7.
    if (!daysOk || days < 1 || days > 366)
        days = 7;
    QString body = QStringLiteral("<section><form method=\"get\" action=\"/enviados\">"
                                  "<label for=\"q\">Borderô, aditivo ou cedente</label>"
                                  "<input type=\"search\" id=\"q\" name=\"q\" value=\"%1\"> "
                                  "<label for=\"dias\">Dos últimos dias</label>"
                                  "<input type=\"text\" id=\"dias\" name=\"dias\" value=\"%2\" size=\"4\"> "
                                  "<button type=\"submit\">Procurar</button></form></section>")
                       .arg(escaped(search))
                       .arg(days);
    // The period counts back from the current time of day, not from midnight.
    const SentAdditions sent = SentAdditions::find(
        m_programFolder, m_log.options().filePath, QDateTime::currentDateTime().addDays(-days), search);
    body += QStringLiteral("<h2>Arquivos de aditivos aceitos (%1)</h2>").arg(sent.archiveFiles.size());
    body += QStringLiteral(
        "<div class=\"scroll\"><table id=\"enviados\"><tr><th>Quando</th><th>Arquivo</th><th>Conteúdo</th></tr>");
    // arg() with several arguments fills all places in one pass, so a "%1" inside a file's name or
    // first line stays as text.
    for (const SentAdditions::ArchiveFile &file : sent.archiveFiles)
        body += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(dateTimeText(file.writtenAt), escaped(file.name), escaped(file.firstLine));
    body += QStringLiteral("</table></div>");
    if (sent.truncated)
        body += QStringLiteral("<p>Mostrados os %1 mais recentes; restrinja a procura para ver os outros.</p>")
                    .arg(SentAdditions::maxShown);
    body += QStringLiteral("<h2>No registro de eventos</h2>");
    body += sent.logLines.isEmpty() ? QStringLiteral("<p>Nada no trecho recente do registro.</p>")
                                    : preformatted(sent.logLines.join(u'\n'));
    call.send(200, call.page(QStringLiteral("Aditivos enviados"), body));
}

// Walks back from the end until it has met the wanted number of cycle starts, then writes forward
// from there. With entries start, a, start, b and cycles 1, it stops at index 2 and gives the
// second heading and b. With fewer starts than asked it reaches index 0, so lines before the first
// start are included. An empty feed gives an empty text, which the callers replace with a notice.
QString ConsoleLogPages::serviceLogText(const EngineFeed &feed, qsizetype cycles)
{
    // One list for the whole call, so the indexes found going back hold going forward even if the
    // feed gains entries.
    const QList<EngineFeed::Entry> entries = feed.entries();
    qsizetype start = entries.size();
    qsizetype seen = 0;
    while (start > 0 && seen < cycles) {
        --start;
        if (entries[start].cycleStart)
            ++seen;
    }
    QStringList lines;
    for (qsizetype i = start; i < entries.size(); ++i) {
        // A start is shown by its time alone; its own text is left out.
        if (entries[i].cycleStart)
            lines << QStringLiteral("=== %1 ===").arg(dateTimeText(entries[i].at));
        else
            lines << entries[i].text;
    }
    return lines.join(u'\n');
}

void ConsoleLogPages::showLogs(ConsoleCall &call)
{
    QString body = QStringLiteral("<p>Esta página se atualiza a cada 10 segundos.</p>");
    body += QStringLiteral("<h2>Serviços (os últimos ciclos)</h2>");
    const QString service = serviceLogText(m_feed, 5);
    body += service.isEmpty() ? QStringLiteral("<p>Nenhum processo desde que o programa começou.</p>")
                              : QStringLiteral("<pre id=\"servicos\">") + escaped(service) + QStringLiteral("</pre>");
    body += QStringLiteral("<h2>Registro de eventos (%1, o final)</h2>")
                .arg(escaped(QDir::toNativeSeparators(m_log.options().filePath)));
    body += QStringLiteral("<pre id=\"registro\">") + escaped(logTail(m_log.options().filePath))
        + QStringLiteral("</pre>");
    // The refresh is put into the finished page, after the charset tag, which must be spelled here
    // exactly as in the page's head; otherwise nothing is replaced and the page stops refreshing
    // without an error. Log text cannot match, since its "<" is escaped.
    QString html = call.page(QStringLiteral("Registros"), body);
    html.replace(QStringLiteral("<meta charset=\"utf-8\">"),
        QStringLiteral("<meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"10\">"));
    call.send(200, html);
}

} // namespace veltrano
