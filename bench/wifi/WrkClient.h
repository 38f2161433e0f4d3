#pragma once

// wrk (Debian's wrk package) as an outside client of the Wi-Fi bench: the same wrk command
// against the app's server and nginx, on the same thumbnail and movie URLs.

#include <cstdint>

namespace wifibench {

// Runs wrk for `seconds` per run at 4 and 64 connections on /thumbnail/1..frames.jpg (in turn)
// and on /mov/1.mov, against both ports, and prints requests/s, MiB/s and the ratios. False when
// wrk reported errors or non-2xx answers; true (with a note) when wrk is not installed.
bool compareWithWrk(std::uint16_t ownPort, std::uint16_t nginxPort, int frames, int seconds);

} // namespace wifibench
