#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace veltrano {

// How the last processing cycle ended, kept in "<home>/log/last-cycle.ini" (section "UltimoCiclo") so that
// `veltrano --status` can tell it whatever the log's destination. Written whole at every cycle's end (a temporary
// file renamed over the old one), in Windows-1252 like the program's other ini files.
struct LastCycle {
    enum class Outcome { Completed, Failed, Stopped };

    QDateTime endedAt;
    bool automatic = true; // automatic mode (all three phases) or manual mode (export only)
    Outcome outcome = Outcome::Completed;
    QString message; // the failure's text; empty otherwise

    static QString filePathIn(const QString &homeFolder);
    static QString sectionName() { return QStringLiteral("UltimoCiclo"); }

    // Throws FileWriteError naming the file and the reason.
    void write(const QString &homeFolder) const;
    // Nothing when no cycle has ended in this folder yet or the file cannot be read as a cycle's end.
    static std::optional<LastCycle> read(const QString &homeFolder);

    // "Ciclo automático concluído", "Ciclo manual terminou com falha: <message>", ...
    QString description() const;
};

} // namespace veltrano
