/*
 * Turns the command-line words into one options struct, or throws std::invalid_argument whose text
 * is meant for the user. The parser walks the words once, taking each option together with the
 * word after it, and hands numbers to a strict range-checking helper. Conditions that span several
 * options are checked after the loop, when their order no longer matters.
 */
#include "SimOptions.h"

#include <stdexcept>

namespace veltrano::platformsim {

namespace {

int toInt(const std::string &option, const std::string &text, int lowest, int highest)
{
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception &) {
        // Text that stoi refuses, such as "abc" or a number too big for int, leaves used at 0,
        // which differs from the text's length and so fails the check below.
        used = 0;
    }
    // Comparing used with the length rejects trailing characters: "80x" converts to 80 but uses 2
    // of 3. Empty text needs its own test, since 0 equals its length.
    if (used != text.size() || text.empty() || value < lowest || value > highest)
        throw std::invalid_argument(option + " takes a whole number from " + std::to_string(lowest) + " to "
            + std::to_string(highest) + ", not \"" + text + "\"");
    return value;
}

} // namespace

const char *simUsage()
{
    return "usage: veltrano-platform-sim [--port N] [--cert FILE --key FILE] [--journal FILE] [--faults FILE]\n"
           "                             [--latency-ms N] [--login EMAIL:PASSWORD]... [--parent-pid PID]\n"
           "       veltrano-platform-sim -h, --help | -V, --version\n";
}

SimOptions parseSimOptions(const std::vector<std::string> &args)
{
    SimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &option = args[i];
        if (option == "-h" || option == "--help" || option == "-V" || option == "--version") {
            (option == "-h" || option == "--help" ? options.help : options.version) = true;
            // Returns at once, so later words and the certificate pairing go unchecked.
            return options;
        }
        if (i + 1 >= args.size())
            throw std::invalid_argument("unknown option or missing value: " + option);
        const std::string &value = args[++i];
        if (option == "--port") {
            options.port = toInt(option, value, 0, 65535);
        } else if (option == "--cert") {
            options.certFile = value;
        } else if (option == "--key") {
            options.keyFile = value;
        } else if (option == "--journal") {
            options.journalFile = value;
        } else if (option == "--faults") {
            options.faultsFile = value;
        } else if (option == "--latency-ms") {
            options.latencyMs = toInt(option, value, 0, 600000);
        } else if (option == "--login") {
            const auto colon = value.find(':');
            if (colon == std::string::npos || colon == 0)
                throw std::invalid_argument("--login takes EMAIL:PASSWORD");
            // Only the first colon splits, so "a@b:c:d" gives the password "c:d". A repeated
            // e-mail replaces the earlier password.
            options.logins[value.substr(0, colon)] = value.substr(colon + 1);
        } else if (option == "--parent-pid") {
            options.parentPid = toInt(option, value, 1, 1 << 30);
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    if (options.certFile.empty() != options.keyFile.empty())
        throw std::invalid_argument("--cert and --key go together");
    return options;
}

} // namespace veltrano::platformsim
