#pragma once

#include <QString>

namespace veltrano {

// The folder "Integracao" in the program's folder, which holds the archive files of accepted additions.
QString archiveFolderPath(const QString &programFolder);

} // namespace veltrano
