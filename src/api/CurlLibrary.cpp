/*
 * Guards libcurl's global set-up so that concurrent first callers wait for one run.
 */
#include "api/CurlLibrary.h"

#include <curl/curl.h>

#include <mutex>

namespace veltrano {

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace veltrano
