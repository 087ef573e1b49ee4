#pragma once

// The body of a POST or PUT as curl's read and seek callbacks take it, for the sources that talk to libcurl
// only: it includes libcurl's header.

#include <QByteArray>

#include <curl/curl.h>

#include <cstddef>

namespace veltrano {

// The body handed to curl piece by piece, so that the client knows whether any of it left and decides itself
// whether it may be sent again.
struct BodyUpload {
    const QByteArray *bytes = nullptr;
    qsizetype offset = 0;
    bool anyByteHandedOut = false; // some of the body went to the connection: it may have reached the platform
    bool mayRewind = true; // false: curl may not send the body a second time on its own
};

// curl's read callback (CURLOPT_READFUNCTION), userdata a BodyUpload.
size_t sendBody(char *buffer, size_t size, size_t count, void *userdata);
// curl's seek callback (CURLOPT_SEEKFUNCTION), userdata a BodyUpload.
int rewindBody(void *userdata, curl_off_t offset, int origin);

} // namespace veltrano
