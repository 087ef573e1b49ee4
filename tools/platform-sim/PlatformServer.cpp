/*
 * Answers HTTP requests as the platform would, or as a fault rule dictates, and journals what
 * happened. The handler counts the request, waits out any delay, lets route produce the normal
 * answer unless a rule takes its place, then withholds, replaces or sends that answer. Pool
 * threads run this concurrently: m_state guards its own data, and m_stopMutex guards the flag that
 * ends waits. bind has to succeed before run, and stop wakes held requests before it shuts their
 * connections.
 */
#include "PlatformServer.h"

#include "BadRequest.h"
#include "DocumentChecks.h"
#include "FormBody.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace veltrano::platformsim {

namespace {

const std::string apiPrefix = "/api/v1/";
const std::string formType = "application/x-www-form-urlencoded";
const std::string jsonType = "application/json";
const std::string sessionCookie = "platform_session";

struct Resource {
    const char *method;
    const char *contentType; // nullptr: no body
    bool needsToken;
};

// The entries keep pointers into formType and jsonType, so those strings must be defined above
// this map and never be modified. A resource added here also needs a branch in route, whose last
// line answers whatever no branch took.
const std::map<std::string, Resource> resources = {
    { "auth/login", { "POST", formType.c_str(), false } },
    { "merchant", { "POST", formType.c_str(), true } },
    { "buyer", { "POST", formType.c_str(), true } },
    { "titles/add", { "POST", jsonType.c_str(), true } },
    { "titles/update", { "PUT", jsonType.c_str(), true } },
    { "operations/set-status", { "PUT", jsonType.c_str(), true } },
    { "operations", { "GET", nullptr, true } },
};

// The platform's refusal texts: JSON held in a string, with its accents as \u escapes of their own.
const std::string emailTaken
    = R"(\"email\":\"O campo E-mail j\\u00e1 existe em nossa base de dados e deve ser \\u00fanico.\")";
const std::string taxDocumentTaken
    = R"(\"tax_document\":\"O campo CNPJ j\\u00e1 existe em nossa base de dados e deve ser \\u00fanico.\")";

// The comma appears only when the email part came first: both flags give two members, one flag
// gives a single member.
std::string takenMessage(bool email, bool taxDocument)
{
    std::string parts;
    if (email)
        parts += emailTaken;
    if (taxDocument)
        parts += (parts.empty() ? "" : ",") + taxDocumentTaken;
    return "{" + parts + "}";
}

// The phrase goes into the page title and the error body of a rule's answer. A script may give any
// status from 100 to 599, so those not listed, such as 418, need the fallback.
std::string reasonPhrase(int status)
{
    static const std::map<int, std::string> phrases
        = { { 200, "OK" }, { 201, "Created" }, { 400, "Bad Request" }, { 401, "Unauthorized" }, { 403, "Forbidden" },
              { 404, "Not Found" }, { 405, "Method Not Allowed" }, { 408, "Request Timeout" }, { 409, "Conflict" },
              { 422, "Unprocessable Entity" }, { 429, "Too Many Requests" }, { 500, "Internal Server Error" },
              { 502, "Bad Gateway" }, { 503, "Service Unavailable" }, { 504, "Gateway Timeout" },
              // what a well-known CDN says when the platform behind it fails or takes too long
              { 520, "Web Server Returned an Unknown Error" }, { 524, "A Timeout Occurred" } };
    const auto found = phrases.find(status);
    return found == phrases.end() ? "Error" : found->second;
}

std::string jsonText(const nlohmann::json &value)
{
    return value.dump(-1, ' ', true);
}

// Ports are stored in network byte order, hence ntohs. Other families, such as Unix sockets, give
// -1, which equals no listening port.
int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

// Shuts down the connected sockets of this process whose local port is the server's (so accepted by it) and
// whose peer port matches, any peer port when it is -1.
void shutDownConnections(int localPort, int peerPort)
{
    // Linux lists the open descriptors of the process here. Without the listing no connection can
    // be found, and the function does nothing.
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    while (const dirent *entry = readdir(fds)) {
        // atoi turns "." and ".." into 0, so the test below passes over them together with the
        // standard streams. The directory's own descriptor is skipped too.
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(fds))
            continue;
        sockaddr_storage local {};
        sockaddr_storage peer {};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // getsockname fails on anything that is not a socket and getpeername on a socket without a
        // peer, so files and the listening socket drop out here.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0
            || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
            continue;
        // shutdown ends the traffic but leaves the descriptor open for the server thread that owns
        // it. Closing it here could let its number be reused while that thread still works with
        // it.
        if (portOf(local) == localPort && (peerPort == -1 || portOf(peer) == peerPort))
            shutdown(fd, SHUT_RDWR);
    }
    closedir(fds);
}

void closeConnection(const httplib::Request &request)
{
    shutDownConnections(request.local_port, request.remote_port);
}

// Only the name is looked for and the value is compared with nothing, so a cookie kept from an
// earlier run also counts.
bool hasSessionCookie(const httplib::Request &request)
{
    for (std::size_t i = 0; i < request.get_header_value_count("Cookie"); ++i) {
        if (request.get_header_value("Cookie", i).find(sessionCookie + "=") != std::string::npos)
            return true;
    }
    return false;
}

// httplib puts these entries among the request headers itself; leaving them out keeps the journal
// to what the client sent.
bool isServerAddedHeader(const std::string &name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

} // namespace

// What is about to be sent, kept apart from httplib's response so that it can be replaced or
// withheld and journalled first.
struct PlatformServer::Answer {
    int status = 200;
    std::string body;
    std::string contentType = jsonType;
    std::vector<std::pair<std::string, std::string>> headers;

    static Answer json(int status, const nlohmann::json &value) { return { status, jsonText(value), jsonType, {} }; }
    // The status is repeated inside the body: 401 gives {"messages":"...","status":401}.
    static Answer refusal(int status, const std::string &message)
    {
        return json(status, { { "status", status }, { "messages", message } });
    }
};

// m_state reads the limit from m_faults, not from the parameter, which has been moved from by
// then. This depends on m_faults being declared before m_state in the class.
PlatformServer::PlatformServer(const SimOptions &options, FaultScript faults)
    : m_options(options)
    , m_faults(std::move(faults))
    , m_state(options.logins, m_faults.tokenExpiresAfterUses)
    , m_journal(options.journalFile)
{
    if (options.https()) {
        auto server = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
        // An unusable certificate or key shows only through is_valid, so it is tested here, before
        // anything tries to listen.
        if (!server->is_valid())
            throw std::runtime_error(
                "cannot use the certificate " + options.certFile + " with the key " + options.keyFile);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    // Requests held by faults keep their thread; leave plenty for the others.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Headers and body go out in separate writes; without this, each answer waits for the peer's delayed ACK.
    m_server->set_tcp_nodelay(true);
    // A high request count keeps httplib from closing a connection after a few requests, while the
    // short idle timeout, in seconds, gives the thread of a silent client back to the pool.
    m_server->set_keep_alive_max_count(100000);
    m_server->set_keep_alive_timeout(2);
    const auto handler
        = [this](const httplib::Request &request, httplib::Response &response) { handle(request, response); };
    // One handler takes every path and these methods, so a wrong path or method still reaches the
    // counting, the journal and route's own 404 and 405.
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);
    m_server->Options(".*", handler);
}

// Defined here because destroying m_server needs the full httplib type, which the header only
// declares.
PlatformServer::~PlatformServer() = default;

// Port 0 lets the system choose a free port, and the return value is then the only way for the
// caller to learn it. stop needs m_port to recognise the server's connections.
int PlatformServer::bind()
{
    const int port = m_options.port == 0 ? m_server->bind_to_any_port("127.0.0.1")
                                         : (m_server->bind_to_port("127.0.0.1", m_options.port) ? m_options.port : -1);
    if (port <= 0)
        throw std::runtime_error("cannot listen on 127.0.0.1 port " + std::to_string(m_options.port));
    m_port = port;
    return port;
}

// Blocks the calling thread and relies on the socket that bind opened.
void PlatformServer::run()
{
    m_server->listen_after_bind();
}

void PlatformServer::stop()
{
    {
        // Setting the flag under the mutex means a thread in pause cannot test it, miss the change
        // and then sleep through the notification.
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_server->stop();
    // Idle keep-alive connections would hold their threads until they time out.
    shutDownConnections(m_port, -1);
}

// A negative duration waits for the stop alone. The predicate ignores spurious wake-ups and is
// tested before sleeping, so a pause begun after the stop returns false at once.
bool PlatformServer::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_stopMutex);
    if (duration.count() < 0)
        m_stopped.wait(lock, [this] { return m_stopping; });
    else
        m_stopped.wait_for(lock, duration, [this] { return m_stopping; });
    return !m_stopping;
}

void PlatformServer::handle(const httplib::Request &request, httplib::Response &response)
{
    // rfind limited to position 0 is a prefix test. "/api/v1/titles/add" becomes "titles/add",
    // while a path outside the prefix is counted under its full text.
    const bool underApi = request.path.rfind(apiPrefix, 0) == 0;
    const std::string resource = underApi ? request.path.substr(apiPrefix.size()) : request.path;
    // Counted before any check, so refused and faulted requests advance the ordinal as well. A
    // rule with nth = 1 therefore hits the first attempt and lets the retry through.
    const int ordinal = m_state.countRequest(resource);

    // The sequence number is given on arrival but the line is written at the end, so delayed
    // requests can appear in the journal after later ones.
    nlohmann::json entry = { { "seq", ++m_sequence }, { "method", request.method }, { "path", request.target },
        { "version", request.version }, { "resource", underApi ? resource : "" }, { "ordinal", ordinal } };
    nlohmann::json headers = nlohmann::json::array();
    // An array of [name, value] pairs, not an object, so that a header sent twice shows up twice.
    for (const auto &[name, value] : request.headers) {
        if (!isServerAddedHeader(name))
            headers.push_back({ name, value });
    }
    entry["headers"] = headers;
    entry["body_base64"] = toBase64(request.body);
    entry["body_text"] = request.body;

    // A request caught by the stop during this wait is neither processed nor journalled.
    if (m_options.latencyMs > 0 && !pause(std::chrono::milliseconds(m_options.latencyMs)))
        return;

    // Rules apply under the API prefix only; even "*" does not catch other paths. The rule's delay
    // comes on top of the general latency and before any processing.
    const FaultRule *rule = underApi ? m_faults.find(resource, ordinal) : nullptr;
    if (rule && rule->delayMs > 0 && !pause(std::chrono::milliseconds(rule->delayMs))) {
        closeConnection(request);
        return;
    }
    // What the platform itself makes of the request; a rule that answers in its place leaves it unprocessed,
    // unless it acts only after processing (the platform took it, and then the answer is lost or replaced).
    const bool processed = !rule || !rule->replacesAnswer() || rule->afterProcessing;
    Answer answer;
    if (processed) {
        try {
            // A path outside the prefix is passed as an empty name, which the table does not hold,
            // so it ends as 404.
            answer = route(request, underApi ? resource : std::string(), rule && rule->malformedUuid);
        } catch (const BadRequest &refusal) {
            answer = Answer::refusal(400, refusal.what());
        } catch (const std::exception &failure) {
            answer = Answer::refusal(500, std::string("the stand-in platform failed: ") + failure.what());
        }
        // Kept beside the answer really sent. For a titles/add with after_processing and status
        // 504, the journal can show platform_status 200 and status 504, which tells that the
        // addition was stored although the client saw an error.
        entry["platform_status"] = answer.status;
        entry["platform_answer"] = answer.body;
    }
    entry["processed"] = processed;

    if (rule && rule->withholdsAnswer()) {
        entry["outcome"] = rule->drop ? "dropped" : rule->hang ? "held" : "exited";
        // Has to come before the branches below: exit ends the process without running
        // destructors, and hang does not return until the server stops.
        m_journal.append(entry);
        if (rule->exit)
            std::_Exit(0); // as a platform process that dies: no answer, every connection closed by the system
        if (rule->hang)
            pause(std::chrono::milliseconds(-1));
        closeConnection(request);
        return;
    }
    // From here on the platform's own answer is lost to the client, but anything route stored
    // stays stored.
    if (rule && rule->replacesAnswer()) {
        answer = faultAnswer(*rule);
        if (rule->retryAfterSeconds >= 0)
            answer.headers.emplace_back("Retry-After", std::to_string(rule->retryAfterSeconds));
        if (rule->headerBytes > 0)
            answer.headers.emplace_back("X-Padding", std::string(rule->headerBytes, 'x'));
    }
    // Reached by normal and rule-made answers alike, so both carry the cookie when the client sent
    // none.
    if (!hasSessionCookie(request))
        answer.headers.emplace_back(
            "Set-Cookie", sessionCookie + "=" + m_state.newSessionValue() + "; Path=/; HttpOnly");

    entry["outcome"] = "answered";
    entry["status"] = answer.status;
    entry["answer"] = answer.body;
    m_journal.append(entry);

    response.status = answer.status;
    for (const auto &[name, value] : answer.headers)
        response.set_header(name, value);
    response.set_content(answer.body, answer.contentType);
}

// Tried in the order html, location, body, with a bare status left over. handle calls this only
// for a rule that replaces the answer and does not withhold it, so the last line has a non-zero
// status to use.
PlatformServer::Answer PlatformServer::faultAnswer(const FaultRule &rule) const
{
    if (rule.html) {
        const int status = rule.status ? rule.status : 200;
        const std::string title = std::to_string(status) + " " + reasonPhrase(status);
        return { status,
            "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + title
                + "</h1><p>The server could not handle the request.</p></body></html>\n",
            "text/html; charset=utf-8", {} };
    }
    if (!rule.location.empty()) {
        Answer redirect { rule.status ? rule.status : 302, "", "text/plain", {} };
        redirect.headers.emplace_back("Location", rule.location);
        return redirect;
    }
    if (rule.body) {
        // "{tokens}": a platform that echoes the tokens it gave, with no keyword beside them.
        std::string body = *rule.body;
        static const std::string tokensMark = "{tokens}";
        // The search resumes behind the inserted text, so tokens are not scanned again. Before any
        // login the list is empty and the mark is simply removed.
        for (std::size_t at = body.find(tokensMark); at != std::string::npos; at = body.find(tokensMark, at)) {
            const std::string tokens = m_state.issuedTokens();
            body.replace(at, tokensMark.size(), tokens);
            at += tokens.size();
        }
        return { rule.status ? rule.status : 200, body, rule.contentType.empty() ? jsonType : rule.contentType, {} };
    }
    return Answer::refusal(rule.status, reasonPhrase(rule.status));
}

// The checks run in a fixed order: resource, method, target, token, content type, body. A request
// with several faults reports the earliest, and since the token comes before the body, a faulty
// document still costs one use of it.
PlatformServer::Answer PlatformServer::route(
    const httplib::Request &request, const std::string &resourceName, bool malformedUuid)
{
    const auto found = resources.find(resourceName);
    if (found == resources.end())
        return Answer::refusal(404, "no resource at " + request.path);
    const Resource &resource = found->second;
    if (request.method != resource.method) {
        Answer answer = Answer::refusal(405, resourceName + " takes " + resource.method + ", not " + request.method);
        answer.headers.emplace_back("Allow", resource.method);
        return answer;
    }
    // target is the raw request line text and path the decoded part before the query, so
    // "/api/v1/buyer?x=1" and "/api/v1/%62uyer" both differ from their path and are refused.
    if (request.target != request.path || request.target.find('?') != std::string::npos)
        throw BadRequest(resourceName + " takes no query and no escapes in its path");

    if (resource.needsToken) {
        // A valid result has already counted one use; each other case leaves the function.
        switch (m_state.useToken(request.get_header_value("Authorization"))) {
        case PlatformState::TokenCheck::Valid:
            break;
        case PlatformState::TokenCheck::Missing:
            return Answer::refusal(401, "Unauthenticated.");
        case PlatformState::TokenCheck::Unknown:
            return Answer::refusal(401, "Token is invalid.");
        case PlatformState::TokenCheck::Expired:
            return Answer::refusal(401, "Token has expired.");
        }
    }

    if (!resource.contentType) {
        if (!request.body.empty())
            throw BadRequest(resourceName + " takes no body");
    } else {
        // Compared as a whole: "application/json; charset=utf-8" is refused, and so is a missing
        // header, which reads as an empty string.
        const std::string contentType = request.get_header_value("Content-Type");
        if (contentType != resource.contentType)
            throw BadRequest(
                resourceName + " takes Content-Type " + resource.contentType + ", not \"" + contentType + "\"");
    }

    if (resourceName == "auth/login") {
        const auto fields = decodeFormBody(request.body);
        if (fields.size() != 2 || fields[0].first != "email" || fields[1].first != "password")
            throw BadRequest("the login form must hold email and then password");
        const auto token = m_state.logIn(fields[0].second, fields[1].second);
        // An unknown email and a wrong password get the same answer.
        if (!token)
            return Answer::refusal(401, "Invalid credentials.");
        return Answer::json(200, { { "access_token", *token }, { "token_type", "bearer" }, { "expires_in", 3600 } });
    }
    if (resourceName == "merchant") {
        const auto fields = decodeFormBody(request.body);
        // Must precede fieldValue, which relies on the form having been checked to hold the named
        // field.
        checkMerchantForm(fields);
        const auto outcome = m_state.registerMerchant(fieldValue(fields, "email"), fieldValue(fields, "tax_document"));
        switch (outcome) {
        case PlatformState::Registration::Registered:
            return Answer::json(200,
                { { "status", 200 }, { "messages", "Cedente cadastrado com sucesso." },
                    { "data", { { "tax_document", fieldValue(fields, "tax_document") } } } });
        case PlatformState::Registration::BothKnown:
            return Answer::refusal(401, takenMessage(true, true));
        case PlatformState::Registration::EmailKnown:
            return Answer::refusal(401, takenMessage(true, false));
        case PlatformState::Registration::TaxDocumentKnown:
            return Answer::refusal(401, takenMessage(false, true));
        }
    }
    if (resourceName == "buyer") {
        const auto fields = decodeFormBody(request.body);
        checkBuyerForm(fields);
        // The check and the registration are one step, so of two simultaneous requests for the
        // same tax document just one succeeds.
        if (!m_state.registerBuyer(fieldValue(fields, "tax_document")))
            return Answer::refusal(401, takenMessage(false, true));
        return Answer::json(200,
            { { "status", 200 }, { "messages", "Sacado cadastrado com sucesso." },
                { "data", { { "tax_document", fieldValue(fields, "tax_document") } } } });
    }
    // The answer names the identifier as "UUID": "<36 characters>", one blank after the colon.
    const std::string uuidSeparator = malformedUuid ? "\":\"" : "\": \"";
    if (resourceName == "titles/add") {
        const AdditionSummary addition = checkAdditionDocument(parseJsonBody(request.body));
        const std::string uuid = m_state.addAddition(addition);
        // Joined by hand because jsonText writes no blank after a colon. The identifier consists
        // of hexadecimal digits and dashes, so it needs no escaping.
        return { 200,
            R"({"status": 200, "messages": "Aditivo recebido com sucesso.", "UUID)" + uuidSeparator + uuid + "\"}",
            jsonType, {} };
    }
    if (resourceName == "titles/update") {
        // The titles are checked and counted but not stored; the identifier in the answer is new
        // and belongs to no stored operation.
        const std::size_t titles = checkTitleUpdateDocument(parseJsonBody(request.body));
        return { 200,
            R"({"status": 200, "messages": ")" + std::to_string(titles) + R"( titulos atualizados.", "UUID)"
                + uuidSeparator + m_state.newIdentifier() + "\"}",
            jsonType, {} };
    }
    if (resourceName == "operations/set-status") {
        const auto [uuid, status] = checkStatusDocument(parseJsonBody(request.body));
        m_state.setOperationStatus(uuid, status);
        return Answer::json(200, { { "status", 200 }, { "messages", "Status atualizado." } });
    }
    // With the other names handled above, only "operations" gets this far.
    return Answer::json(200, m_state.operations()); // operations
}

} // namespace veltrano::platformsim
