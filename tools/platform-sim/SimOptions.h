#pragma once

#include <map>
#include <string>
#include <vector>

namespace veltrano::platformsim {

// The command line of veltrano-platform-sim.
struct SimOptions {
    int port = 0; // 0: any free port
    std::string certFile;
    std::string keyFile;
    std::string journalFile;
    std::string faultsFile;
    int latencyMs = 0;
    std::map<std::string, std::string> logins; // e-mail -> password
    long parentPid = 0; // with --parent-pid: stop when that process ends
    bool help = false; // -h, --help: print the usage and end
    bool version = false; // -V, --version: print the version and end

    bool https() const { return !certFile.empty(); }
};

// Throws std::invalid_argument with a message for the user on a bad command line.
SimOptions parseSimOptions(const std::vector<std::string> &args);

const char *simUsage();

} // namespace veltrano::platformsim
