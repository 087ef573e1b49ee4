#pragma once

#include "api/PlatformAnswer.h"

#include <QByteArray>

#include <cstddef>

namespace veltrano {

// What one leg of a transfer received, as curl's write and header callbacks hand it in: the answer's status line
// and headers, and its body. Either part past the limit stops the transfer.
struct AnswerReception {
    qint64 limit = 0; // the request's cap, for headers and body each
    PlatformAnswer answer {};
    QByteArray body {};
    qint64 headerBytes = 0;
    bool statusSeen = false;
    bool tooLarge = false;
};

// curl's write callback (CURLOPT_WRITEFUNCTION), userdata an AnswerReception.
size_t receiveBody(char *data, size_t size, size_t count, void *userdata);
// curl's header callback (CURLOPT_HEADERFUNCTION), userdata an AnswerReception.
size_t receiveHeader(char *data, size_t size, size_t count, void *userdata);

} // namespace veltrano
