// veltrano-platform-sim: the stand-in platform. See README.md beside this file.
#include "FaultScript.h"
#include "PlatformServer.h"
#include "SimOptions.h"

#include "VeltranoVersion.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <sstream>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

using namespace veltrano::platformsim;

// Exit status 2 means a bad command line or fault script, 1 a failure while setting up or running
// the server, and 0 a normal end, including help and version.
int main(int argc, char **argv)
{
    SimOptions options;
    FaultScript faults;
    try {
        options = parseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::cout << "The stand-in for the web platform that Veltrano talks to: an HTTP or HTTPS server on\n"
                         "127.0.0.1 that answers its REST API, checks every request strictly and records them in\n"
                         "a journal. For tests and training, never for production. See veltrano-platform-sim(1).\n"
                      << simUsage();
            return 0;
        }
        if (options.version) {
            std::cout << "veltrano-platform-sim " << VELTRANO_VERSION << "\n" << VELTRANO_COPYRIGHT << "\n";
            return 0;
        }
        if (!options.faultsFile.empty()) {
            std::ifstream file(options.faultsFile, std::ios::binary);
            if (!file)
                throw std::invalid_argument("cannot read the fault script " + options.faultsFile);
            std::stringstream text;
            text << file.rdbuf();
            faults = parseFaultScript(text.str());
        }
    } catch (const std::invalid_argument &e) {
        std::cerr << "veltrano-platform-sim: " << e.what() << "\n" << simUsage();
        return 2;
    }

    // Signals are taken by one thread with sigwait, so stopping runs as ordinary code.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before any thread starts, because new threads inherit this mask. A thread with
    // SIGTERM unblocked could take the signal by its default action and end the process without
    // server.stop().
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Started by a test: a test that dies must not leave its stand-in running (and holding its output open).
    if (options.parentPid != 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Asked after prctl, because a parent that ended earlier sends no signal. In that case
        // this process already has another parent, and the differing number shows it.
        if (getppid() != options.parentPid)
            return 0;
    }

    try {
        PlatformServer server(options, std::move(faults));
        const int port = server.bind();
        // Printed only after bind, so with --port 0 the reader learns the port actually chosen.
        // The flush matters when stdout is a pipe, where the line would otherwise stay in the
        // buffer.
        std::printf("listening on %d\n", port);
        std::fflush(stdout);
        std::thread signalWaiter([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            server.stop();
        });
        server.run();
        // Without this, join would wait forever after run() returned unprompted. If a signal
        // caused the stop, this extra SIGTERM stays blocked and pending, and the exit status is
        // still 0.
        kill(getpid(), SIGTERM); // wakes the waiter if the server ended by itself
        // The waiter uses server by reference, so it has to finish before server is destroyed at
        // the end of this block.
        signalWaiter.join();
    } catch (const std::exception &e) {
        std::cerr << "veltrano-platform-sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
