#pragma once

#include "app/settings/ConsoleAddress.h"
#include "text/Failure.h"

#include <QString>

#include <memory>

namespace veltrano {

class ConsoleControl;
class EngineFeed;
class OperatorAlerts;
class PersistentLog;

// The operator's console in the browser, served by the program itself on a thread of its own (and a small pool
// for the requests): the state, the additions in doubt and their two answers, what was sent, the logs and the
// manual jobs. Operators log in with the accounts of ConsoleAccounts; a session lives in an HttpOnly,
// SameSite=Strict cookie (Secure under HTTPS) and ends after 30 idle minutes, and every form carries the
// session's token, checked on every POST. Nothing it does waits for the engine: jobs are asked for through
// ConsoleControl, the answers about additions go through the command line's own functions, and every operator's
// action is recorded in the persistent log with the operator's name and address.
class ConsoleServer {
public:
    // The address could not be taken (in use, not this machine's, the certificate refused); message() says so.
    class Error : public Failure {
    public:
        using Failure::Failure;
    };

    static constexpr size_t maxBodyBytes = 64 * 1024;
    static constexpr size_t maxHeaders = 100;

    struct Setup {
        ConsoleAddress address;
        QString programFolder;
        QString merchantDocumentPreset; // the installation's "Cpf": the preset of "Cpf  do Cedente"
    };

    ConsoleServer(Setup setup, ConsoleControl &control, EngineFeed &feed, OperatorAlerts &alerts, PersistentLog &log);
    ~ConsoleServer(); // stop()
    ConsoleServer(const ConsoleServer &) = delete;
    ConsoleServer &operator=(const ConsoleServer &) = delete;

    // Binds the address and serves from then on. Throws Error.
    void start();
    // Stops serving and waits for the requests in hand. Once; safe without start().
    void stop();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace veltrano
