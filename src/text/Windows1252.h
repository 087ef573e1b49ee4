#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace veltrano {

// Windows-1252, the ANSI code page of the workstations the files are read on and the character set of the back
// office's text columns.

// The text in Windows-1252. Each character that the code page cannot hold (a surrogate pair counts as one
// character) becomes one '?'.
QByteArray toWindows1252(const QString &text);

// Windows-1252 bytes as text. The five bytes the code page leaves unused read as the control character of the
// same number, as Windows reads them.
QString fromWindows1252(QByteArrayView bytes);

} // namespace veltrano
