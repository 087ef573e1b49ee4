#pragma once

namespace veltrano {

// libcurl's global set-up, done once for the program before its first handle (not thread-safe in curl itself).
void initialiseCurlOnce();

} // namespace veltrano
