#pragma once

#include "context/EngineHost.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace testutil {

// An engine host that keeps everything a job shows, for tests to read; its settings are plain members.
class RecordingHost : public veltrano::EngineHost {
public:
    void clearLog() override
    {
        log.clear();
        ++logClears;
    }
    void addLogEntry(const QString &entry) override { log << entry; }
    void reportAlarm(const QString &text) override
    {
        log << text;
        alarms << text;
    }
    void setProgress(int row, int total) override { progress.emplace_back(row, total); }
    void setJsonView(const QString &text) override { jsonView = text; }
    void showMessage(const QString &text) override { messages << text; }
    veltrano::PlatformLogin platformLogin() const override { return login; }
    bool saveJsonCopies() const override { return saveJson; }
    std::optional<QDate> openTitlesDate() const override { return openTitles; }
    bool stopRequested() const override { return stop; }

    QStringList log;
    QStringList alarms; // every alarm since the host was made (the log is cleared by each cycle)
    int logClears = 0;
    QStringList messages;
    QString jsonView;
    std::vector<std::pair<int, int>> progress;

    veltrano::PlatformLogin login;
    bool saveJson = false;
    std::optional<QDate> openTitles;
    bool stop = false;
};

} // namespace testutil
