// Stopping a running client before its files are replaced: ask its main
// window to end, and after 11 seconds terminate every process that carries
// the group's per-process marker and runs one of the product's executables
// (the same file as Windows resolves paths, not only the same name).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// Returns when the group's running marker is gone, or after the hard kill.
// clientImages are the paths of the executables that may be terminated
// (clientImages of client_markers.h). A marker name held by an object of
// another kind counts as a client that does not answer; other marker
// failures than absence are SystemFailures.
void stopRunningClient(std::u16string_view group, const std::vector<std::u16string>& clientImages);

// Up to 20 lookups 200 ms apart; none when no window appeared.
std::optional<std::int64_t> findMainWindow(const std::u16string& windowClass,
                                           const std::optional<std::u16string>& title);

// Terminates the processes with a mutex named prefix + their id whose
// executable is one of clientImages, logs each other one it passes over, and
// waits for them at most 10 s. False when the processes could not be listed.
bool killClients(const std::u16string& processMarkerPrefix,
                 const std::vector<std::u16string>& clientImages);

}  // namespace quor
