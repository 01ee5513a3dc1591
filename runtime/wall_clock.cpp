/*
 * Reads the system time through an atomic function pointer that starts at the standard clock and
 * is never null, so systemMillis calls it unchecked and the source can be swapped while threads
 * read.
 */
#include "runtime/wall_clock.h"

#include <atomic>
#include <chrono>

#include "runtime/no_server_log_instance.h"

namespace quor {

namespace {

std::int64_t standardClockMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::atomic<WallClockSource> wallClockSource{&standardClockMillis};

}  // namespace

std::int64_t systemMillis() { return wallClockSource.load(std::memory_order_relaxed)(); }

void setWallClockSource(WallClockSource source) {
  wallClockSource = source != nullptr ? source : &standardClockMillis;
}

std::int64_t currentMillis() { return systemMillis(); }

std::int64_t processStartTime() {
  // Later calls return this value even after the source changes.
  static const std::int64_t start = currentMillis();
  return start;
}

}  // namespace quor
