#pragma once

#include <QString>

namespace veltrano {

// The folder "Integracao" in the program's folder, which holds the archive files of accepted additions.
QString archiveFolderPath(const QString &programFolder);

// Creates the archive folder (and any missing parent) when it is missing, at start-up. A failure is not
// reported here: writing an archive file into it reports it when it matters.
void ensureArchiveFolder(const QString &programFolder);

} // namespace veltrano
