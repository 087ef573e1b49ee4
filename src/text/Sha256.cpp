#include "text/Sha256.h"

#include "text/Failure.h"

#include <openssl/evp.h>

namespace veltrano {

QByteArray sha256(QByteArrayView bytes)
{
    // Fetched once: a digest named at each call (EVP_sha256()) is looked up in the provider again every time.
    static EVP_MD *const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (!algorithm
        || !EVP_Digest(bytes.data(), size_t(bytes.size()), reinterpret_cast<unsigned char *>(digest.data()), &length,
            algorithm, nullptr)
        || length != 32)
        throw Failure(QStringLiteral("SHA-256 is not available from OpenSSL's libcrypto"));
    return digest;
}

} // namespace veltrano
