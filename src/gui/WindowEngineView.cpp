#include "gui/WindowEngineView.h"

#include "gui/WindowHost.h"
#include "ui_MainWindow.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace veltrano {

namespace {

// The window draws what the engine shows at most this often: often enough to look live, seldom enough that a
// busy cycle leaves the window's thread free between batches.
constexpr std::chrono::milliseconds kUpdateInterval { 50 };

QString progressText(int row, int total)
{
    return QStringLiteral("Registros ") + QString::number(row) + QStringLiteral("  de  ") + QString::number(total);
}

} // namespace

WindowEngineView::WindowEngineView(Ui::MainWindow &ui, WindowHost &host, QObject *parent)
    : m_ui(ui)
    , m_updates(new WindowUpdates([this](const WindowUpdates::Batch &batch) { draw(batch); }, kUpdateInterval, parent))
{
    QObject::connect(&host, &WindowHost::logCleared, m_updates, &WindowUpdates::clearLog, Qt::DirectConnection);
    QObject::connect(&host, &WindowHost::logEntryAdded, m_updates, &WindowUpdates::addLogEntry, Qt::DirectConnection);
    QObject::connect(&host, &WindowHost::progressChanged, m_updates, &WindowUpdates::setProgress, Qt::DirectConnection);
    QObject::connect(&host, &WindowHost::jsonViewChanged, m_updates, &WindowUpdates::setJsonView, Qt::DirectConnection);
}

void WindowEngineView::flush()
{
    m_updates->flush();
}

void WindowEngineView::draw(const WindowUpdates::Batch &batch)
{
    if (batch.clearLog)
        m_ui.serviceLog->clear();
    if (!batch.entries.isEmpty())
        m_ui.serviceLog->appendPlainText(batch.entries.join(QLatin1Char('\n')));
    if (batch.progress) {
        const auto [row, total] = *batch.progress;
        m_ui.progressLabel->setText(progressText(row, total));
        // A range of 0..0 would turn the bar into a busy indicator; an empty selection shows an empty bar.
        m_ui.progressBar->setRange(0, qMax(total, 1));
        m_ui.progressBar->setValue(qBound(0, row, qMax(total, 1)));
    }
    if (batch.jsonView)
        m_ui.jsonView->setPlainText(*batch.jsonView);
}

} // namespace veltrano
