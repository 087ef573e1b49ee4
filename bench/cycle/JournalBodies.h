#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace veltrano::bench {

// The bodies that the stand-in platform received for one resource ("merchant", "titles/add", "auth/login"),
// in order, read from its journal file. Throws std::runtime_error when the file cannot be read or holds a line
// that is not a journal entry.
QList<QByteArray> journalBodies(const QString &journalPath, const QString &resource);

} // namespace veltrano::bench
