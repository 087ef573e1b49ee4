#include "api/TlsTrust.h"

#include "api/CurlLibrary.h"
#include "api/RequestError.h"
#include "text/RegularFile.h"
#include "text/SystemFiles.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <mutex>

namespace veltrano {

namespace {

QString caFileFailure(const QString &caFile, const QString &reason)
{
    return QStringLiteral("REST request failed: o arquivo de certificados CA %1 %2").arg(caFile, reason);
}

// The system's bundle of every trusted root is about 200 KiB; a file of CA certificates many times that is not one.
constexpr qint64 maxCaFileBytes = 16LL * 1024 * 1024;

// The extra CA file's text, checked to be a regular file of a sane size that holds at least one certificate.
QByteArray readExtraCaFile(const QString &caFile)
{
    const FileContent extra = readRegularFile(caFile, maxCaFileBytes);
    if (!extra.bytes)
        throw RequestError(caFileFailure(caFile,
            QStringLiteral("(chave CaFile) não pode ser lido: %1")
                .arg(extra.missing() ? systemErrorText(ENOENT) : extra.error)));
    QByteArray pem = *extra.bytes;
    if (!pem.contains("-----BEGIN CERTIFICATE-----"))
        throw RequestError(caFileFailure(caFile, QStringLiteral("não contém nenhum certificado PEM")));
    return pem;
}

// Adds every certificate of a PEM text to the store; a certificate the store already holds is no error.
void addPemCertificates(X509_STORE *store, const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio)
        throw RequestError(QStringLiteral("REST request failed: memória insuficiente para os certificados CA"));
    STACK_OF(X509_INFO) *infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!infos)
        return; // no certificate in it: the store trusts only the others
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO *info = sk_X509_INFO_value(infos, i);
        if (info->x509)
            X509_STORE_add_cert(store, info->x509);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    ERR_clear_error(); // the end of the text reads as an error to OpenSSL; it must not reach a later call
}

struct SharedTrusts {
    std::mutex lock;
    std::map<QString, std::shared_ptr<TlsTrust>> byCaFile;
};

SharedTrusts &sharedTrusts()
{
    static SharedTrusts trusts;
    return trusts;
}

} // namespace

struct TlsTrust::Handles {
    X509_STORE *store = nullptr;
    CURLSH *share = nullptr;
    // The share is used from whichever thread a client sends on; curl locks each kind of data on its own.
    std::mutex locks[CURL_LOCK_DATA_LAST];

    static void lockShared(CURL *, curl_lock_data data, curl_lock_access, void *handles)
    {
        static_cast<Handles *>(handles)->locks[data].lock();
    }
    static void unlockShared(CURL *, curl_lock_data data, void *handles)
    {
        static_cast<Handles *>(handles)->locks[data].unlock();
    }

    ~Handles()
    {
        if (share)
            curl_share_cleanup(share);
        X509_STORE_free(store);
    }
};

QString TlsTrust::systemBundlePath()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    return info->cainfo ? QString::fromLocal8Bit(info->cainfo) : QString();
}

TlsTrust::TlsTrust(const QString &systemBundlePath, const QByteArray &extraPem)
    : m_handles(std::make_unique<Handles>())
{
    initialiseCurlOnce();
    m_handles->store = X509_STORE_new();
    if (!m_handles->store)
        throw RequestError(QStringLiteral("REST request failed: memória insuficiente para os certificados CA"));
    X509_STORE *store = m_handles->store;
    if (!systemBundlePath.isEmpty()) {
        if (const FileContent system = readRegularFile(systemBundlePath, maxCaFileBytes); system.bytes)
            addPemCertificates(store, *system.bytes);
    }
    // The system's folder of hashed certificate names as well, as libcurl reads it by default; looked up only
    // when a chain needs it.
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    if (info->capath && !systemBundlePath.isEmpty()) {
        X509_LOOKUP *folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
        if (folder)
            X509_LOOKUP_add_dir(folder, info->capath, X509_FILETYPE_PEM);
    }
    addPemCertificates(store, extraPem);
    // libcurl's own store trusts a chain that ends at any certificate in it, an intermediate included.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    ERR_clear_error();

    m_handles->share = curl_share_init();
    if (!m_handles->share)
        throw RequestError(QStringLiteral("REST request failed: o cliente HTTP não pôde ser criado"));
    curl_share_setopt(m_handles->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(m_handles->share, CURLSHOPT_LOCKFUNC, &Handles::lockShared);
    curl_share_setopt(m_handles->share, CURLSHOPT_UNLOCKFUNC, &Handles::unlockShared);
    curl_share_setopt(m_handles->share, CURLSHOPT_USERDATA, m_handles.get());
}

TlsTrust::~TlsTrust() = default;

std::shared_ptr<TlsTrust> TlsTrust::forCaFile(const QString &caFile)
{
    SharedTrusts &trusts = sharedTrusts();
    const std::lock_guard<std::mutex> guard(trusts.lock);
    std::shared_ptr<TlsTrust> &trust = trusts.byCaFile[caFile];
    if (!trust) {
        try {
            const QByteArray extraPem = caFile.isEmpty() ? QByteArray() : readExtraCaFile(caFile);
            trust = std::make_shared<TlsTrust>(systemBundlePath(), extraPem);
        } catch (...) {
            trusts.byCaFile.erase(caFile);
            throw;
        }
    }
    return trust;
}

void TlsTrust::lendStoreTo(void *sslContext) const
{
    X509_STORE_up_ref(m_handles->store);
    SSL_CTX_set_cert_store(static_cast<SSL_CTX *>(sslContext), m_handles->store); // frees the context's own
}

void *TlsTrust::sessionShare() const
{
    return m_handles->share;
}

int TlsTrust::certificateCount() const
{
    STACK_OF(X509_OBJECT) *objects = X509_STORE_get0_objects(m_handles->store);
    int certificates = 0;
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509)
            ++certificates;
    return certificates;
}

} // namespace veltrano
