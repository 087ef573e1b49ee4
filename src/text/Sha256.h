#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace veltrano {

// The SHA-256 digest of bytes (32 bytes), by OpenSSL, which uses the processor's SHA instructions where it has
// them: the program's one way to hash.
QByteArray sha256(QByteArrayView bytes);

} // namespace veltrano
