#include "installer/windows/client_stop.h"

#include <algorithm>

#include "installer/client_markers.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/monotonic_clock.h"
#include "runtime/sleep.h"
#include "runtime/text.h"
#include "win32/mutexes.h"
#include "win32/path_identity.h"
#include "win32/processes.h"
#include "win32/unique_handle.h"
#include "win32/window_messages.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"mp";
constexpr std::uint32_t kReadControl = 0x00020000;
constexpr std::uint32_t kSmtoAbortIfHung = 0x0002;
constexpr std::uint32_t kWaitTimeout = 258;
constexpr std::uint32_t kSynchronize = 0x00100000;
// SYNCHRONIZE | PROCESS_TERMINATE, and the image name for the check below.
constexpr std::uint32_t kKillAccess = 0x00100000 | 0x0001 | 0x1000;

// A name held by an object of another kind is a program beside us holding
// it: for the running marker that is a client that does not answer, which
// the bounded wait and the image check of the hard kill deal with.
bool markerExists(const std::u16string& name) {
  try {
    win32::ScopedHandle marker(win32::openMutex(kReadControl, false, name));
    return marker.valid();
  } catch (const SystemFailure& failure) {
    if (!win32::isNameOfAnotherKind(failure)) throw;
  }
  log(u"The name " + name +
          u" is held by an object that is not a mutex; we count it as a client that does not "
          u"answer",
      kLevelWarning, kTag);
  return true;
}

bool isClientImage(const std::u16string& image, const std::vector<std::u16string>& clientImages) {
  return std::any_of(clientImages.begin(), clientImages.end(), [&](const std::u16string& client) {
    return win32::samePath(image, client);
  });
}

// The process handle when it was told to end; empty when it was left alone.
win32::ScopedHandle terminateClient(std::uint32_t id,
                                    const std::vector<std::u16string>& clientImages) {
  log(u"Will try to kill process " + decimal(id), kLevelInfo, kTag);
  try {
    win32::ScopedHandle process(win32::openProcess(kKillAccess, false, id));
    const std::u16string image = win32::processImagePath(process.get());
    if (!isClientImage(image, clientImages)) {
      log(u"Process " + decimal(id) + u" runs " + image +
              u", which is not one of our programs; we leave it alone",
          kLevelWarning, kTag);
      return {};
    }
    win32::terminateProcess(process.get(), 0);
    return process;
  } catch (const IoError& failure) {
    logDetail(LogMessage(failure), u"When trying to kill process " + decimal(id), kLevelInfo,
              kTag);
    return {};
  }
}

void waitForKilled(const std::vector<win32::ScopedHandle>& killed) {
  std::vector<std::int64_t> handles;
  for (const win32::ScopedHandle& process : killed) handles.push_back(process.get());
  try {
    if (win32::waitForObjects(handles, true, kKilledProcessesWaitMillis) == kWaitTimeout) {
      log(u"Got a timeout while waiting for processes to be killed; we try to continue anyway.",
          kLevelInfo, kTag);
    }
  } catch (const SystemFailure& failure) {
    logDetail(LogMessage(failure), u"Strange; WaitForMultipleObjects threw an exception",
              kLevelError, kTag);
  }
}

void requestTermination(std::int64_t window) {
  log(u"Sends a wm_command message to " + decimal(window) + u" indicating it should terminate",
      kLevelInfo, kTag);
  bool timedOut = false;
  try {
    win32::sendCopyData(window, 0, kTerminationRequestKind, Bytes{}, kSmtoAbortIfHung,
                        kTerminationRequestTimeoutMillis, &timedOut);
  } catch (const SystemFailure&) {
    log(u"Could not send message to old program; may be it is terminated?", kLevelInfo);
  }
}

// The process behind the asked window, opened before the request: a client
// that obeys destroys its window while answering, so the window no longer
// names its process afterwards. Empty when it cannot be opened.
win32::ScopedHandle windowProcess(std::int64_t window) {
  win32::WindowOwner owner;
  win32::windowProcessAndThread(window, owner);
  if (owner.processId == 0) return {};
  try {
    return win32::ScopedHandle(win32::openProcess(kSynchronize, false, owner.processId));
  } catch (const IoError&) {
    return {};
  }
}

// Waits on the asked process at most timeoutMillis; false when there is none
// or the wait failed.
bool waitForProcess(const win32::ScopedHandle& process, std::int64_t timeoutMillis) {
  if (!process || timeoutMillis <= 0) return false;
  try {
    win32::waitForObject(process.get(), static_cast<std::uint32_t>(timeoutMillis));
    return true;
  } catch (const SystemFailure&) {
    return false;
  }
}

// The pause between requests. It ends early when the asked process has
// ended, which takes its running marker with it: a client that obeys at once
// is not waited for.
void pauseBeforeNextTry(const win32::ScopedHandle& process) {
  log(u"Sleeps for 300ms before we will try again", kLevelInfo, kTag);
  if (!waitForProcess(process, kTerminationRequestPauseMillis)) {
    sleepMillis(kTerminationRequestPauseMillis);
  }
}

// Asks the running client to end until its marker is gone: true then, false
// when the time ran out and the clients were killed.
bool askClientToEnd(const ClientMarkers& markers, const std::vector<std::u16string>& clientImages) {
  const std::int64_t start = monotonicMillis();
  win32::ScopedHandle asked;  // the process last asked to end
  for (;;) {
    if (monotonicMillis() >= start + kClientStopMillis) {
      killClients(markers.processMarkerPrefix, clientImages);
      return false;
    }
    if (!markerExists(markers.runningMarker)) {
      // The marker goes before the process has ended; its files stay in use
      // until it has, so wait for it within the overall limit.
      waitForProcess(asked, start + kClientStopMillis - monotonicMillis());
      return true;
    }
    std::optional<std::int64_t> window = findMainWindow(markers.windowClass, std::nullopt);
    if (window) {
      asked = windowProcess(*window);
      requestTermination(*window);
    }
    pauseBeforeNextTry(asked);
  }
}

}  // namespace

void stopRunningClient(std::u16string_view group, const std::vector<std::u16string>& clientImages) {
  const ClientMarkers markers(group);
  // Nothing to stop, nothing to time: the clock's library stays unloaded.
  if (markerExists(markers.runningMarker) && !askClientToEnd(markers, clientImages)) return;
  log(u"No old program running; we continue", kLevelInfo, kTag);
}

std::optional<std::int64_t> findMainWindow(const std::u16string& windowClass,
                                           const std::optional<std::u16string>& title) {
  log(u"Searches for a main window", kLevelInfo, kTag);
  for (int attempt = 0; attempt < kWindowSearchAttempts; ++attempt) {
    try {
      return win32::findWindow(windowClass, title);
    } catch (const IoError&) {
      sleepMillis(kWindowSearchPauseMillis);
    }
  }
  return std::nullopt;
}

bool killClients(const std::u16string& processMarkerPrefix,
                 const std::vector<std::u16string>& clientImages) {
  log(u"Will try to kill everybody else the hard way.", kLevelInfo, kTag);
  std::vector<std::uint32_t> ids;
  try {
    ids = win32::enumProcesses();
  } catch (const IoError& failure) {
    logDetail(LogMessage(failure), u"When trying to enumerate all processed", kLevelInfo, kTag);
    return false;
  }
  const std::uint32_t self = win32::currentProcessId();
  std::vector<win32::ScopedHandle> killed;
  for (std::uint32_t id : ids) {
    if (id == self || !markerExists(processMarkerPrefix + decimal(id))) continue;
    if (win32::ScopedHandle process = terminateClient(id, clientImages)) {
      killed.push_back(std::move(process));
    }
  }
  if (killed.empty()) {
    log(u"Did not find anyone to kill", kLevelInfo, kTag);
    return true;
  }
  waitForKilled(killed);
  return true;
}

}  // namespace quor
