// Requests per second of the platform client (PlatformSession and the request sequence) posting addition
// documents to "titles/add" on the stand-in platform over loopback, side by side with a plain libcurl loop that
// sends the same bytes with the same headers on one reused handle. Run by hand:
//
//   veltrano-bench-requests [REQUESTS=2000] [TITLES=20] [LATENCY_MS=0] [http|https] [reused|fresh]
//
// https: the stand-in speaks TLS with a certificate from a test CA that both loops trust (the client through its
// CA file, libcurl through CURLOPT_CAINFO, whose store it keeps for the handle). fresh: every document on a
// connection of its own, as the cycle sends them (the client's never-resent rule; libcurl's CURLOPT_FRESH_CONNECT,
// resuming its last TLS session). Each loop runs twice, alternating, and the better round of each counts.
#include "api/AccessToken.h"
#include "api/PlatformSession.h"
#include "api/SessionRequests.h"
#include "util/PlatformSim.h"
#include "util/SampleDocuments.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace veltrano;

namespace {

// One timed round: its wall time, and how many answers contained "UUID", the sign of an accepted
// addition in both loops.
struct Round {
    double seconds = 0;
    int accepted = 0;
};

// libcurl's write callback. It may run several times for one answer, so it appends; returning
// anything but the full byte count would make libcurl fail the transfer.
size_t collect(char *data, size_t size, size_t count, void *userdata)
{
    static_cast<std::string *>(userdata)->append(data, size * count);
    return size * count;
}

Round clientRound(PlatformSession &rest, const QString &baseUrl, const QString &document, int requests, bool fresh)
{
    Round round;
    PlatformRequest request { HttpMethod::Post, QStringLiteral("titles/add"), {}, document };
    request.sentAtMostOnce = fresh;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
        if (sendRequest(rest, baseUrl, request).content.contains(QStringLiteral("UUID")))
            ++round.accepted;
    }
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return round;
}

// The plain counterpart of clientRound. All options are set before the clock starts, so the loop
// holds only the transfer and the search of the answer.
Round curlRound(CURL *handle, const std::string &url, curl_slist *headers, const QByteArray &body, int requests)
{
    Round round;
    std::string answer;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // libcurl does not copy the body given this way: `body` must stay alive and unchanged until
    // the last transfer. The size is set explicitly, so libcurl need not look for a terminating
    // zero.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    // Points at a local of this call, so each round has to set it again before it performs a
    // transfer on the shared handle.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 120L);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
        // Without this the "UUID" of an earlier answer would still be found and a later refusal
        // would count as accepted.
        answer.clear();
        if (curl_easy_perform(handle) == CURLE_OK && answer.find("UUID") != std::string::npos)
            ++round.accepted;
    }
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return round;
}

// The argument at `index`, or `fallback` when the command line is shorter. Text that is no number
// gives 0, which the range check refuses for REQUESTS.
int argument(int argc, char **argv, int index, int fallback)
{
    return argc > index ? std::atoi(argv[index]) : fallback;
}

// Whether the argument at index is `given` (false when it is `otherwise` or missing); -1 for anything else.
int choice(int argc, char **argv, int index, const char *otherwise, const char *given)
{
    if (argc <= index || std::strcmp(argv[index], otherwise) == 0)
        return 0;
    return std::strcmp(argv[index], given) == 0 ? 1 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int requests = argument(argc, argv, 1, 2000);
    const int titles = argument(argc, argv, 2, 20);
    testutil::PlatformSimOptions options;
    options.latencyMs = argument(argc, argv, 3, 0);
    const int https = choice(argc, argv, 4, "http", "https");
    const int fresh = choice(argc, argv, 5, "reused", "fresh");
    if (requests < 1 || requests > 100000 || titles < 0 || titles > 1000 || options.latencyMs < 0 || https < 0
        || fresh < 0) {
        std::fprintf(stderr,
            "usage: veltrano-bench-requests [REQUESTS 1..100000] [TITLES 0..1000] [LATENCY_MS] [http|https] "
            "[reused|fresh]\n");
        return 2;
    }
    options.https = https == 1;

    testutil::PlatformSim sim(options);
    const QString document = testutil::sampleAdditionDocument(titles);
    const QByteArray body = document.toUtf8();

    HttpOptions httpOptions;
    httpOptions.caFile = sim.caFile();
    PlatformSession rest(httpOptions);
    rest.bearerToken.setAccessToken(fetchAccessToken(rest,
        { sim.baseUrl(), testutil::PlatformSim::defaultEmail(), testutil::PlatformSim::defaultPassword() },
        RegionalSettings::brazilian())
                                        .accessToken);
    if (!rest.bearerToken.hasToken()) {
        std::fprintf(stderr, "the stand-in platform refused the login\n");
        return 1;
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *handle = curl_easy_init();
    curl_slist *headers = nullptr;
    const QList<QByteArray> headerLines = { QByteArray("Accept: ") + AcceptedTypes::usualList().toUtf8(),
        QByteArray("Accept-Charset: UTF-8, *;q=0.8"), QByteArray("Content-type: application/json"),
        QByteArray("Authorization: Bearer ") + rest.bearerToken.accessToken().toUtf8(), QByteArray("Expect:") };
    for (const QByteArray &line : headerLines)
        headers = curl_slist_append(headers, line.constData());
    const std::string url = RestClient::requestAddress(sim.baseUrl(), QStringLiteral("titles/add")).toStdString();
    const std::string caFile = sim.caFile().toStdString();
    if (https == 1)
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, long(fresh));

    std::printf("%d POSTs of a %lld-byte addition document (%d titles) to %s, %s\n", requests,
        static_cast<long long>(body.size()), titles, url.c_str(),
        fresh == 1 ? "each on a connection of its own" : "on a kept connection");
    clientRound(rest, sim.baseUrl(), document, 20, fresh == 1); // warm-up: connections, caches
    curlRound(handle, url, headers, body, 20);
    Round client, plain;
    for (int pass = 0; pass < 2; ++pass) {
        const Round c = clientRound(rest, sim.baseUrl(), document, requests, fresh == 1);
        const Round p = curlRound(handle, url, headers, body, requests);
        if (pass == 0 || c.seconds < client.seconds)
            client = c;
        if (pass == 0 || p.seconds < plain.seconds)
            plain = p;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);

    const double clientRate = requests / client.seconds;
    const double plainRate = requests / plain.seconds;
    std::printf("platform client: %8.1f requests/s (%d of %d accepted)\n", clientRate, client.accepted, requests);
    std::printf("plain libcurl:   %8.1f requests/s (%d of %d accepted)\n", plainRate, plain.accepted, requests);
    std::printf("ratio (client / plain): %.3f\n", clientRate / plainRate);
    return client.accepted == requests && plain.accepted == requests ? 0 : 1;
}
