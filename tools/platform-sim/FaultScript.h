#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrano::platformsim {

// One rule of the fault script: which requests it catches and what the platform does to them instead of
// (or, for delay_ms and malformed_uuid, besides) answering normally.
struct FaultRule {
    std::string resource = "*"; // the path after "/api/v1/", or "*" for every one
    int nth = 0; // only the nth request to the resource (1-based); 0: no such limit
    int from = 0; // the fromth request and every later one; 0: no such limit
    int delayMs = 0; // wait this long before doing the rest
    bool drop = false; // close the connection without a word
    bool hang = false; // never answer (until the server stops)
    int status = 0; // answer with this status and an error body, the request not processed
    bool html = false; // answer with an HTML page (status 200 unless status is given)
    std::optional<std::string> body; // answer with this body (bytes as given) instead of the error body
    std::string contentType; // content type of body (default application/json)
    bool malformedUuid = false; // process normally but answer "UUID" without the blank after the colon
    int retryAfterSeconds = -1; // with an answer of the rule's own: a "Retry-After" header of this many seconds
    std::size_t headerBytes = 0; // with an answer of the rule's own: one header line of this many bytes
    std::string location; // redirect here (status 302 unless status is given), the request not processed
    bool exit = false; // the server process ends at once, without an answer
    // Process the request as the platform would (an addition is stored), then do what the rule says instead of
    // answering: the platform took it, and the client never hears so (drop, hang, exit) or hears a gateway's
    // error (status).
    bool afterProcessing = false;

    bool matches(const std::string &requestResource, int ordinal) const;
    // Whether the rule replaces the normal handling altogether.
    bool replacesAnswer() const
    {
        return drop || hang || exit || status != 0 || html || body.has_value() || !location.empty();
    }
    // Whether the rule ends the exchange without any answer.
    bool withholdsAnswer() const { return drop || hang || exit; }
};

struct FaultScript {
    std::vector<FaultRule> rules;
    int tokenExpiresAfterUses = 0; // 0: tokens never expire

    // The first rule that catches the ordinal-th request to the resource.
    const FaultRule *find(const std::string &resource, int ordinal) const;
};

// Reads the script (JSON). Throws std::invalid_argument naming what is wrong; unknown members are errors.
FaultScript parseFaultScript(const std::string &jsonText);

} // namespace veltrano::platformsim
