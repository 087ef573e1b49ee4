#pragma once

#include "context/EngineHost.h"

namespace veltrano::bench {

// An engine host that shows nothing. The job still builds every log line, progress step and document before
// handing it over; the host keeps the JSON view's text as a real host does and only counts the rest, so that
// the work of the job is measured without a window or a terminal behind it.
class DiscardingHost : public EngineHost {
public:
    explicit DiscardingHost(PlatformLogin login)
        : m_login(std::move(login))
    {
    }

    void clearLog() override { }
    void addLogEntry(const QString &entry) override
    {
        ++logEntries;
        logCharacters += entry.size();
    }
    void setProgress(int row, int total) override
    {
        progressRow = row;
        progressTotal = total;
    }
    void setJsonView(const QString &text) override { jsonView = text; }
    void showMessage(const QString &text) override
    {
        ++messages;
        lastMessage = text;
    }
    PlatformLogin platformLogin() const override { return m_login; }
    bool saveJsonCopies() const override { return false; }
    std::optional<QDate> openTitlesDate() const override { return std::nullopt; }

    qint64 logEntries = 0;
    qint64 logCharacters = 0;
    int progressRow = 0;
    int progressTotal = 0;
    QString jsonView;
    int messages = 0;
    QString lastMessage;

private:
    PlatformLogin m_login;
};

} // namespace veltrano::bench
