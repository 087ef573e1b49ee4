/*
 * Joins the program's folder and the archive folder's name into a path, without creating the
 * folder.
 */
#include "export/ArchiveFolder.h"

#include <QDir>

namespace veltrano {

QString archiveFolderPath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("Integracao"));
}

} // namespace veltrano
