#pragma once

#include <QString>
#include <QTextStream>

namespace veltrano {

// `veltrano --release-addition KEY` and `veltrano --addition-on-platform KEY [--uuid ID]`: the operator's answer
// for an addition held in doubt, written into the program folder's in-flight records for the next cycle. Says
// what was done on out; returns 0, or 1 with the reason on err (unknown key, not in doubt, a record that cannot
// be written, an identifier of the wrong form).
struct InDoubtCommand {
    static int release(const QString &programFolder, const QString &key, QTextStream &out, QTextStream &err);
    static int markOnPlatform(const QString &programFolder, const QString &key, const QString &identifier,
        QTextStream &out, QTextStream &err);
};

} // namespace veltrano
