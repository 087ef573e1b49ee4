#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace veltrano {

// The manual jobs of "Processos Manual" that the console may ask for.
enum class ConsoleJob {
    ManualCycle, // "Atualizar Aditivos"
    Merchants, // "Atualizar Cedente"
    Buyers, // "Atualizar Sacados"
    Operations, // "Operações"
};

// What the console asks of the program that serves it, the way the window asks its engine: the host of the
// engine implements it (the headless runner, the window). Every call comes from a thread of the console's server
// and returns at once; none runs SQL or HTTP.
class ConsoleControl {
public:
    virtual ~ConsoleControl() = default;

    struct EngineState {
        QString runningJob; // the job's name ("Atualizar Aditivos"...); empty when the engine is idle
        bool automatic = false; // automatic processing on
        QDateTime nextCycle; // when the next automatic cycle is due; invalid when none is
        QString lastJob; // the last job that ended, and how
        QString lastOutcome;
        QDateTime lastEnded;
    };
    virtual EngineState engineState() const = 0;

    // The switch of automatic processing, as the window's.
    virtual void setAutomatic(bool on) = 0;

    // Starts the job on the engine; false with the reason in refusal when it cannot start now (another job
    // runs). openTitlesBefore: the date filter of the manual cycle ("Títulos abertos antes da data").
    virtual bool startJob(ConsoleJob job, std::optional<QDate> openTitlesBefore, QString *refusal) = 0;

    // The day of the last notice of what the cycles cost the database; invalid when none was given.
    virtual QDate lastDatabaseCostNotice() const = 0;
};

} // namespace veltrano
