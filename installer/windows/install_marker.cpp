#include "installer/windows/install_marker.h"

#include "installer/client_markers.h"
#include "runtime/log.h"
#include "win32/mutexes.h"

namespace quor {

win32::ScopedHandle acquireInstallMarker(std::u16string_view group) {
  const std::u16string name = ClientMarkers(group).installMarker;
  bool alreadyExists = false;
  win32::ScopedHandle marker(win32::createMutex(name, std::nullopt, &alreadyExists, false, false));
  if (!alreadyExists) return marker;
  log(u"The semaphore " + name + u" already exists, so we seem to be uninstalling already",
      kLevelInfo, u"mp");
  return {};  // the handle to the other holder's mutex closes here
}

}  // namespace quor
