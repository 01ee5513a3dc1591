// Wall-clock time: milliseconds since 1970-01-01 UTC from the system time,
// for log times, log-file names and time outs. May jump; waiting loops use
// monotonicMillis instead.
#pragma once

#include <cstdint>

namespace quor {

std::int64_t currentMillis();

// The process start time of the log-file names: taken on the first call,
// which start-up makes right after the log instance exists.
std::int64_t processStartTime();

// Where systemMillis (and so currentMillis and the log's record times) reads
// the system time: the platform layer installs a cheaper reading than the
// standard clock's at start-up. nullptr restores the standard clock.
using WallClockSource = std::int64_t (*)();
void setWallClockSource(WallClockSource source);

}  // namespace quor
