// Inside win32/ only: modal dialogs from in-memory templates. WindowData
// links a dialog window to the DialogHandler that handles its messages and
// counts its holders (the opening code, the window, each message being
// dispatched); the dialog procedure routes the messages this system looks
// at to the handler and leaves the rest to the system.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win32/portable/dialog_template.h"

namespace quor::win32 {

// What one dialog does with its messages. Failures it raises end the
// process through the window procedure's failure path.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;

  HWND window() const { return window_; }
  void attach(HWND window) { window_ = window; }

  // WM_INITDIALOG; the focus it sets stays.
  virtual void initialize() {}
  // WM_COMMAND with the control id (signed 16-bit).
  virtual void command(int /*controlId*/) {}
  // WM_SIZE with a positive client size; true when laid out.
  virtual bool resized(int /*width*/, int /*height*/) { return false; }
  // WM_SIZING; true when the proposed window rectangle was changed.
  virtual bool sizing(int /*edge*/, RECT& /*proposed*/) { return false; }
  // WM_DPICHANGED: the new density and the window rectangle the system
  // suggests for it; true when handled (the system then scales nothing).
  virtual bool dpiChanged(int /*dpi*/, const RECT& /*suggested*/) { return false; }
  // The executables whose processes a copy-data request may have a handle
  // closed in (kinds 3 and 5); none by default, so every such request is
  // refused with a WARNING.
  virtual std::vector<std::u16string> handleRequestImages() const { return {}; }

 private:
  HWND window_ = nullptr;
};

class WindowData {
 public:
  // A record with count 1, the caller's hold.
  static WindowData* create(std::shared_ptr<DialogHandler> handler);
  // The record in a dialog's DWLP_USER slot, or nullptr.
  static WindowData* of(HWND dialog);

  void acquire();
  // At count 0 the handler reference goes and the record is freed.
  void release();
  std::int32_t uses() const { return uses_; }
  DialogHandler& handler() const { return *handler_; }

 private:
  explicit WindowData(std::shared_ptr<DialogHandler> handler) : handler_(std::move(handler)) {}
  ~WindowData() = default;

  std::shared_ptr<DialogHandler> handler_;
  std::int32_t uses_ = 1;
};

// DialogBoxIndirectParamW from 4-byte-aligned memory, owned by the module
// of the executable and no window, with this system's dialog procedure.
// Returns the EndDialog result; SystemFailure when the dialog cannot be made
// (a result of 0 or -1).
INT_PTR runModalDialog(const DialogTemplate& dialog, std::shared_ptr<DialogHandler> handler);

// The dialog procedure and dispatcher, for tests that call it directly.
INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// A WM_COPYDATA record as the dispatcher reads it: kind 0 is "-url:" and the
// text, 4 the text; 3 and 5 carry a handle and a process id before it.
struct CopyDataRecord {
  std::u16string text;
  std::uint32_t handle = 0;
  std::uint32_t processId = 0;
};
inline constexpr std::size_t kCopyDataTextLimit = 10000;
// None for other kinds and for kinds 3 and 5 shorter than 24 bytes.
std::optional<CopyDataRecord> decodeCopyData(std::uint64_t kind, const void* data,
                                             std::size_t size);

}  // namespace quor::win32
