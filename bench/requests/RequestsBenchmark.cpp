// Requests per second of the platform client (PlatformSession and the request sequence) posting addition
// documents to "titles/add" on the stand-in platform over loopback, side by side with a plain libcurl loop that
// sends the same bytes with the same headers on one reused handle. Run by hand:
//
//   veltrano-bench-requests [REQUESTS=2000] [TITLES=20] [LATENCY_MS=0]
//
// Each loop runs twice, alternating, and the better round of each counts.
#include "api/AccessToken.h"
#include "api/PlatformSession.h"
#include "api/RequestSequence.h"
#include "util/PlatformSim.h"
#include "util/SampleDocuments.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace veltrano;

namespace {

struct Round {
    double seconds = 0;
    int accepted = 0;
};

size_t collect(char *data, size_t size, size_t count, void *userdata)
{
    static_cast<std::string *>(userdata)->append(data, size * count);
    return size * count;
}

Round clientRound(PlatformSession &rest, const QString &baseUrl, const QString &document, int requests)
{
    Round round;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
        if (sendRequest(rest, baseUrl, { HttpMethod::Post, QStringLiteral("titles/add"), {}, document })
                .content.contains(QStringLiteral("UUID")))
            ++round.accepted;
    }
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return round;
}

Round curlRound(CURL *handle, const std::string &url, curl_slist *headers, const QByteArray &body, int requests)
{
    Round round;
    std::string answer;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 120L);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
        answer.clear();
        if (curl_easy_perform(handle) == CURLE_OK && answer.find("UUID") != std::string::npos)
            ++round.accepted;
    }
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return round;
}

int argument(int argc, char **argv, int index, int fallback)
{
    return argc > index ? std::atoi(argv[index]) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    const int requests = argument(argc, argv, 1, 2000);
    const int titles = argument(argc, argv, 2, 20);
    testutil::PlatformSimOptions options;
    options.latencyMs = argument(argc, argv, 3, 0);
    if (requests < 1 || requests > 100000 || titles < 0 || titles > 1000 || options.latencyMs < 0) {
        std::fprintf(stderr, "usage: veltrano-bench-requests [REQUESTS 1..100000] [TITLES 0..1000] [LATENCY_MS]\n");
        return 2;
    }

    testutil::PlatformSim sim(options);
    const QString document = testutil::sampleAdditionDocument(titles);
    const QByteArray body = document.toUtf8();

    PlatformSession rest;
    rest.authenticator.setAccessToken(fetchAccessToken(rest,
        { sim.baseUrl(), testutil::PlatformSim::defaultEmail(), testutil::PlatformSim::defaultPassword() },
        RegionalSettings::brazilian())
                                          .accessToken);
    if (!rest.authenticator.hasToken()) {
        std::fprintf(stderr, "the stand-in platform refused the login\n");
        return 1;
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *handle = curl_easy_init();
    curl_slist *headers = nullptr;
    const QList<QByteArray> headerLines = { QByteArray("Accept: ") + AcceptedTypes::usualList().toUtf8(),
        QByteArray("Accept-Charset: UTF-8, *;q=0.8"), QByteArray("Content-type: application/json"),
        QByteArray("Authorization: Bearer ") + rest.authenticator.accessToken().toUtf8(), QByteArray("Expect:") };
    for (const QByteArray &line : headerLines)
        headers = curl_slist_append(headers, line.constData());
    const std::string url = RestClient::requestAddress(sim.baseUrl(), QStringLiteral("titles/add")).toStdString();

    std::printf("%d POSTs of a %lld-byte addition document (%d titles) to %s\n", requests,
        static_cast<long long>(body.size()), titles, url.c_str());
    clientRound(rest, sim.baseUrl(), document, 20); // warm-up: connections, caches
    curlRound(handle, url, headers, body, 20);
    Round client, plain;
    for (int pass = 0; pass < 2; ++pass) {
        const Round c = clientRound(rest, sim.baseUrl(), document, requests);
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
