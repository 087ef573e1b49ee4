#include "api/BodyUpload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace veltrano {

size_t sendBody(char *buffer, size_t size, size_t count, void *userdata)
{
    auto *upload = static_cast<BodyUpload *>(userdata);
    const qsizetype n = std::min(qsizetype(size * count), upload->bytes->size() - upload->offset);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, upload->bytes->constData() + upload->offset, size_t(n));
    upload->offset += n;
    upload->anyByteHandedOut = true;
    return size_t(n);
}

// curl rewinds the body only to send it again: after a redirect (the client follows those itself) or when a
// reused connection closed before any answer. The latter may resend a request the platform already took; for a
// request sent at most once the transfer fails instead, and the body counts as delivered.
int rewindBody(void *userdata, curl_off_t offset, int origin)
{
    auto *upload = static_cast<BodyUpload *>(userdata);
    if (!upload->mayRewind || origin != SEEK_SET || offset < 0 || offset > upload->bytes->size())
        return CURL_SEEKFUNC_FAIL;
    upload->offset = qsizetype(offset);
    return CURL_SEEKFUNC_OK;
}

} // namespace veltrano
