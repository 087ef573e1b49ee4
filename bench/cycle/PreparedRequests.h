#pragma once

#include "parties/PartyFormFields.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace veltrano {
class BackofficeConnection;
struct AgentEnvironment;
}

namespace veltrano::bench {

// The two request bodies of one pending addition, made ahead so that a loop can send them without building
// anything: its merchant's form and its addition document; and the bytes of its archive file. The key says which
// addition they belong to.
struct PreparedAddition {
    qint64 codBordero = 0;
    qint64 aditivo = 0;
    qint64 codigoCedente = 0;
    qint64 area = 0;
    PartyFormFields merchantForm;
    QString document;
    QByteArray archive; // the archive file's lines in Windows-1252, each followed by CR LF
};

// Walks the pending selection of the database behind `db` in its order and builds, with the program's own
// functions, the merchant form and the addition document that the processing cycle would send for each row, and
// the archive file it would write.
// Reads only; the database is left as it was.
QList<PreparedAddition> prepareRequests(BackofficeConnection &db, const AgentEnvironment &env);

// A file of prepared additions, in order. Throws std::runtime_error when it cannot be written or read whole.
void savePreparedRequests(const QString &path, const QList<PreparedAddition> &additions);
QList<PreparedAddition> loadPreparedRequests(const QString &path);

} // namespace veltrano::bench
