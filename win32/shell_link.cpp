#include "win32/shell_link.h"

#include <windows.h>
#include <shlobj.h>

#include "runtime/sleep.h"
#include "win32/com_owners.h"
#include "win32/os_error.h"
#include "win32/portable/short_lock_wait.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

void check(HRESULT result) {
  if (FAILED(result)) raiseOsError(static_cast<std::int64_t>(result));
}

}  // namespace

// Members go in reverse: the link is released before COM is uninitialized.
struct ShellLink::Com {
  ComInitialization initialization;
  ComInterface<IShellLinkW> link;
};

struct ComSession::Com {
  ComInitialization initialization;
};

ComSession::ComSession() : com_(std::make_unique<Com>()) {}

ComSession::~ComSession() = default;

ShellLink::ShellLink() : com_(std::make_unique<Com>()) {
  HRESULT created = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                     __uuidof(IShellLinkW), com_->link.receive());
  if (FAILED(created)) {
    com_.reset();
    raiseOsError(static_cast<std::int64_t>(created));
  }
}

ShellLink::~ShellLink() = default;

void ShellLink::setWorkingDirectory(const std::u16string& folder) {
  check(com_->link->SetWorkingDirectory(wide(folder)));
}

void ShellLink::setPath(const std::u16string& path) { check(com_->link->SetPath(wide(path))); }

void ShellLink::setIconLocation(const std::u16string& path, int index) {
  check(com_->link->SetIconLocation(wide(path), index));
}

void ShellLink::setArguments(const std::u16string& text) {
  check(com_->link->SetArguments(wide(text)));
}

// The link is a file like any other: one held for a moment is waited out.
void ShellLink::save(const std::u16string& file, bool remember) {
  HRESULT saved = S_OK;
  {
    ComInterface<IPersistFile> persist;
    check(com_->link->QueryInterface(__uuidof(IPersistFile), persist.receive()));
    waitOutShortLocks(
        [&]() -> std::int64_t {
          saved = persist->Save(wide(file), remember ? TRUE : FALSE);
          if (SUCCEEDED(saved)) return 0;
          return HRESULT_FACILITY(saved) == FACILITY_WIN32 ? HRESULT_CODE(saved) : -1;
        },
        &sleepMillis);
  }
  check(saved);
}

void writeShortcutLink(const ShortcutSpec& shortcut) {
  ShellLink link;
  if (shortcut.workingFolder) link.setWorkingDirectory(*shortcut.workingFolder);
  if (shortcut.path) link.setPath(*shortcut.path);
  if (shortcut.icon) link.setIconLocation(shortcut.icon->path, shortcut.icon->index);
  if (shortcut.arguments) link.setArguments(*shortcut.arguments);
  link.save(shortcut.linkFile, false);
}

}  // namespace quor::win32
