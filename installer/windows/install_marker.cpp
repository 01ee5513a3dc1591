#include "installer/windows/install_marker.h"

#include "installer/client_markers.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "win32/mutexes.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"mp";

// The marker as this run creates it; empty when another kind of object
// holds its name (a program beside us), which counts as a marker held.
win32::ScopedHandle createMarker(const std::u16string& name, bool& alreadyExists) {
  try {
    return win32::ScopedHandle(win32::createMutex(name, std::nullopt, &alreadyExists, false, false));
  } catch (const SystemFailure& failure) {
    if (!win32::isNameOfAnotherKind(failure)) throw;
  }
  log(u"The name " + name +
          u" is held by an object that is not a mutex; another program holds the install "
          u"marker, so we act as if another installation is running",
      kLevelWarning, kTag);
  return {};
}

}  // namespace

win32::ScopedHandle acquireInstallMarker(std::u16string_view group) {
  const std::u16string name = ClientMarkers(group).installMarker;
  bool alreadyExists = false;
  win32::ScopedHandle marker = createMarker(name, alreadyExists);
  if (!marker || !alreadyExists) return marker;
  log(u"The semaphore " + name + u" already exists, so we seem to be uninstalling already",
      kLevelInfo, kTag);
  return {};  // the handle to the other holder's mutex closes here
}

}  // namespace quor
