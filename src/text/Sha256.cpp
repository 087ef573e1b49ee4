#include "text/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace veltrano {

QByteArray sha256(QByteArrayView bytes)
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), size_t(bytes.size()), reinterpret_cast<unsigned char *>(digest.data()), &length,
            EVP_sha256(), nullptr)
        || length != 32)
        throw std::runtime_error("SHA-256 is not available from OpenSSL's libcrypto");
    return digest;
}

} // namespace veltrano
