#pragma once

namespace veltrano {

// The request to end the program in its own time: SIGTERM (a session manager at logout, systemd when the
// service stops), SIGINT, SIGHUP (the terminal that started it closed), or the program itself on its way out. A
// job that sees it finishes the item in hand and stops before the next one.
namespace StopRequest {

// Takes SIGTERM, SIGINT and SIGHUP for the program; call before the first database attachment, so that the
// Firebird client, which takes SIGTERM and SIGINT for itself, hands them on. Once; later calls do nothing.
void installSignalHandlers();

bool isSet();
void set();

// Becomes readable when a signal has arrived (a byte per signal), for an event loop to wake on; -1 until
// installSignalHandlers ran.
int signalDescriptor();

} // namespace StopRequest

} // namespace veltrano
