// The named objects through which installer and client coordinate, for one
// group: the install marker, the client's running and per-process markers
// and its main window class; the time limits of stopping a client; and which
// executables may be ended for carrying a client's per-process marker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win32/portable/file_path.h"

namespace quor {

struct InstallConfig;

struct ClientMarkers {
  std::u16string installMarker;     // "QuorvellaClientUninstall" + group
  std::u16string runningMarker;     // "QuorvellaClientRunning" + group
  std::u16string windowClass;       // "QuorvellaClientMainWindow" + group
  std::u16string processMarkerPrefix;  // "QuorvellaClientPid" + group, then the id

  explicit ClientMarkers(std::u16string_view group);
  std::u16string processMarker(std::uint32_t processId) const;
};

inline constexpr std::int64_t kClientStopMillis = 11000;
inline constexpr int kWindowSearchAttempts = 20;
inline constexpr std::int64_t kWindowSearchPauseMillis = 200;
inline constexpr std::int64_t kTerminationRequestPauseMillis = 300;
inline constexpr std::uint32_t kTerminationRequestTimeoutMillis = 5000;
inline constexpr std::uint32_t kKilledProcessesWaitMillis = 10000;
// dwData of the WM_COPYDATA that asks the client to end.
inline constexpr std::uint64_t kTerminationRequestKind = 2;

// Any program of the user can create a mutex with a process id in its name,
// or run a program named like the client, so a process is ended only when
// its executable is one of the product's in one of the product's folders:
// the client executable and the extra program names in each folder given,
// each path once.
std::vector<std::u16string> clientImages(const InstallConfig& config,
                                         const std::vector<FilePath>& folders);

}  // namespace quor
