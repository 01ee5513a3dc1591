#include "win32/dialog.h"

#include <excpt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/charsets.h"
#include "runtime/assertions.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/path_identity.h"
#include "win32/processes.h"
#include "win32/runtime_support.h"
#include "win32/unique_handle.h"
#include "win32/window_procedure_failure.h"

namespace quor::win32 {

namespace {

constexpr UINT kFirstApplicationMessage = 0x8001;
constexpr UINT kLastApplicationMessage = 0x8004;
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kWmDpiChanged = 0x02E0;  // WM_DPICHANGED, after the headers' Windows 7

bool isLookedAt(UINT message) {
  switch (message) {
    case WM_CREATE:
    case WM_INITDIALOG:
    case WM_DESTROY:
    case WM_SIZE:
    case WM_CLOSE:
    case WM_COPYDATA:
    case WM_COMMAND:
    case WM_TIMER:
    case WM_SIZING:
    case kWmDpiChanged:
      return true;
    default:
      return (message >= kFirstApplicationMessage && message <= kLastApplicationMessage) ||
             (message >= kFirstRegisteredMessage && message <= 0xFFFF);
  }
}

struct Outcome {
  bool handled;
  LRESULT result;
};
constexpr Outcome kNotHandled{false, 0};
constexpr Outcome kHandled{true, 0};

// One holder's use of a record, dropped on every path.
class Use {
 public:
  explicit Use(WindowData* data) : data_(data) {}
  ~Use() { data_->release(); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  WindowData* data_;
};

// The record passed at creation: WM_INITDIALOG's parameter, or the creation
// parameter of WM_CREATE.
WindowData* creationRecord(UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) return reinterpret_cast<WindowData*>(lParam);
  const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
  return creation != nullptr ? static_cast<WindowData*>(creation->lpCreateParams) : nullptr;
}

// The record for this message with this message's use taken, or nullptr
// when the window has none (yet).
WindowData* takeUse(HWND dialog, UINT message, LPARAM lParam) {
  if (WindowData* data = WindowData::of(dialog)) {
    data->acquire();
    return data;
  }
  if (message != WM_CREATE && message != WM_INITDIALOG) return nullptr;
  WindowData* data = creationRecord(message, lParam);
  if (data == nullptr) return nullptr;
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(data));
  data->handler().attach(dialog);
  data->acquire();  // the window's hold
  data->acquire();  // this message's use
  return data;
}

constexpr DWORD kProcessQueryLimitedInformation = 0x1000;

void refuseHandleRequest(std::uint64_t kind, std::uint32_t processId, std::u16string_view reason) {
  log(u"Ignores a copy-data request of kind " + decimal(static_cast<std::int64_t>(kind)) +
          u" naming process " + decimal(static_cast<std::int64_t>(processId)) + u": " +
          std::u16string(reason),
      kLevelWarning);
}

// The image of the opened process; empty when the system cannot say.
std::u16string imageOf(HANDLE process) {
  try {
    return processImagePath(handleValue(process));
  } catch (const IoError&) {
    return {};
  }
}

// Any program of the desktop can send the dialog a request and choose its
// wParam freely, so the sending window proves nothing. A handle is closed
// only in a process that is not this one and whose image, read from the
// same process handle that then takes the handle out, is one the handler
// names (the product's client): a request can close no handle of ours and
// none in a third program.
void closeRequestedHandle(const DialogHandler& handler, std::uint64_t kind,
                          const CopyDataRecord& record) {
  if (record.processId == GetCurrentProcessId()) {
    refuseHandleRequest(kind, record.processId, u"that is this process");
    return;
  }
  const ScopedHandle owned(handleValue(
      OpenProcess(PROCESS_DUP_HANDLE | kProcessQueryLimitedInformation, FALSE, record.processId)));
  HANDLE process = asHandle(owned.get());
  if (process == nullptr) {
    log(u"Cannot open the sender of a handle: " + decimal(static_cast<std::int64_t>(lastError())),
        kLevelWarning);
    return;
  }
  const std::u16string image = imageOf(process);
  const std::vector<std::u16string> allowed = handler.handleRequestImages();
  const bool fromClient = std::any_of(allowed.begin(), allowed.end(),
                                      [&](const std::u16string& client) {
                                        return samePath(image, client);
                                      });
  if (!fromClient) {
    refuseHandleRequest(kind, record.processId,
                        u"it runs " + (image.empty() ? u"an unknown program" : image) +
                            u", which is not the product's client");
    return;
  }
  // Handles are 32-bit values, sign-extended on 64-bit Windows.
  HANDLE source = reinterpret_cast<HANDLE>(
      static_cast<std::intptr_t>(static_cast<std::int32_t>(record.handle)));
  HANDLE copy = nullptr;
  if (DuplicateHandle(process, source, GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) {
    CloseHandle(copy);
  } else {
    log(u"Cannot take a handle out of its sender: " +
            decimal(static_cast<std::int64_t>(lastError())),
        kLevelWarning);
  }
}

void receiveCopyData(const DialogHandler& handler, LPARAM lParam) {
  const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (record == nullptr) return;
  std::optional<CopyDataRecord> decoded =
      decodeCopyData(record->dwData, record->lpData, record->lpData != nullptr ? record->cbData : 0);
  // The texts are not used; only a passed handle needs closing.
  if (decoded && decoded->handle != 0) closeRequestedHandle(handler, record->dwData, *decoded);
}

Outcome handle(DialogHandler& handler, HWND dialog, UINT message, WPARAM wParam,
               LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      handler.initialize();
      return kNotHandled;
    case WM_COMMAND:
      handler.command(static_cast<std::int16_t>(LOWORD(wParam)));
      return kHandled;
    case WM_SIZE: {
      const int width = LOWORD(lParam);
      const int height = HIWORD(lParam);
      if (width > 0 && height > 0 && handler.resized(width, height)) return {true, 1};
      return kNotHandled;
    }
    case WM_SIZING:
      if (handler.sizing(static_cast<int>(wParam), *reinterpret_cast<RECT*>(lParam))) {
        return {true, 1};
      }
      return kNotHandled;
    case kWmDpiChanged:
      if (handler.dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam))) {
        return kHandled;
      }
      return kNotHandled;
    case WM_CLOSE:
      return kNotHandled;  // the system's handling turns it into IDCANCEL
    case WM_COPYDATA:
      receiveCopyData(handler, lParam);
      return kHandled;
    case WM_DESTROY:
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      return kHandled;
    case kFirstApplicationMessage: {
      POINT cursor;
      GetCursorPos(&cursor);  // read and dropped
      return kHandled;
    }
    default:
      return kHandled;
  }
}

Outcome dispatch(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!isLookedAt(message)) return kNotHandled;
  WindowData* data = takeUse(dialog, message, lParam);
  if (data == nullptr) return kNotHandled;
  Use use(data);
  Outcome outcome = handle(data->handler(), dialog, message, wParam, lParam);
  if (message == WM_DESTROY) data->release();  // the window's hold
  return outcome;
}

std::uint32_t readDword(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// At most the limit, up to the first NUL.
std::u16string decodeText(const std::uint8_t* bytes, std::size_t size) {
  if (size > kCopyDataTextLimit) size = kCopyDataTextLimit;
  const void* nul = size > 0 ? std::memchr(bytes, 0, size) : nullptr;
  if (nul != nullptr) size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes);
  return decodeUtf8(bytes, size);
}

}  // namespace

WindowData* WindowData::create(std::shared_ptr<DialogHandler> handler) {
  return new WindowData(std::move(handler));
}

WindowData* WindowData::of(HWND dialog) {
  return reinterpret_cast<WindowData*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void WindowData::acquire() {
  require(uses_ > 0);
  ++uses_;
}

void WindowData::release() {
  require(uses_ > 0);
  if (--uses_ == 0) delete this;
}

std::optional<CopyDataRecord> decodeCopyData(std::uint64_t kind, const void* data,
                                             std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (bytes == nullptr) size = 0;
  switch (kind) {
    case 0:
      return CopyDataRecord{u"-url:" + decodeText(bytes, size)};
    case 4:
      return CopyDataRecord{decodeText(bytes, size)};
    case 3:
    case 5: {
      constexpr std::size_t kTextOffset = 24;
      if (size < kTextOffset) return std::nullopt;
      return CopyDataRecord{decodeText(bytes + kTextOffset, size - kTextOffset),
                            readDword(bytes), readDword(bytes + 8)};
    }
    default:
      return std::nullopt;
  }
}

namespace {

// Kept out of dialogProcedure: its C++ handler and the fault guard's frame
// handler cannot share one function on x86-64.
[[gnu::noinline]] INT_PTR dialogProcedureBody(HWND dialog, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  try {
    Outcome outcome = dispatch(dialog, message, wParam, lParam);
    if (!outcome.handled) return FALSE;
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, outcome.result);
    return TRUE;
  } catch (...) {
    handleWindowProcedureFailure(std::current_exception());
  }
}

// Errors (access violations, stack overflow, ...) and traps; not C++ throws
// (x86-64 raises them through the same machinery), not notices.
bool isFault(const EXCEPTION_RECORD& record) {
  return (record.ExceptionCode & 0xC0000000u) == 0xC0000000u ||
         record.ExceptionCode == EXCEPTION_BREAKPOINT;
}

[[noreturn]] void dumpFault(EXCEPTION_RECORD* record, CONTEXT* context) {
  EXCEPTION_POINTERS pointers{record, context};
  writeEmergencyDump(&pointers, false);
  endAfterDump();
}

}  // namespace

// A processor fault in a dialog procedure ends in the emergency dump, fault
// handlers or not. The system's frames around a window procedure may swallow
// a fault (Wine's do, as 64-bit Windows' callbacks may), so a frame handler
// of ours, between them and the procedure, takes it: frames inside the
// procedure that handle their own faults come first. It only writes the dump
// and ends the process; it never resumes or unwinds, so no C++ frame is
// skipped.
#if defined(__x86_64__)
extern "C" [[gnu::used]] LONG quor_dialog_fault_filter(EXCEPTION_POINTERS* pointers, void*) {
  if ((pointers->ExceptionRecord->ExceptionFlags & EXCEPTION_UNWIND) != 0) return 0;
  if (!isFault(*pointers->ExceptionRecord)) return EXCEPTION_CONTINUE_SEARCH;
  dumpFault(pointers->ExceptionRecord, pointers->ContextRecord);
}
#else
extern "C" EXCEPTION_DISPOSITION __cdecl quor_dialog_fault_handler(EXCEPTION_RECORD* record, void*,
                                                                     CONTEXT* context, void*) {
  if ((record->ExceptionFlags & EXCEPTION_UNWIND) != 0 || !isFault(*record)) {
    return ExceptionContinueSearch;
  }
  dumpFault(record, context);
}
#endif

INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result;
#if defined(__x86_64__)
  __try1(quor_dialog_fault_filter)
  result = dialogProcedureBody(dialog, message, wParam, lParam);
  __except1
#else
  // The thread's chain of frame handlers, innermost first, linked through fs:0.
  struct FrameHandler {
    FrameHandler* next;
    decltype(&quor_dialog_fault_handler) handler;
  } frame{reinterpret_cast<FrameHandler*>(__readfsdword(0)), &quor_dialog_fault_handler};
  __writefsdword(0, reinterpret_cast<DWORD>(&frame));
  result = dialogProcedureBody(dialog, message, wParam, lParam);
  __writefsdword(0, reinterpret_cast<DWORD>(frame.next));
#endif
  return result;
}

INT_PTR runModalDialog(const DialogTemplate& dialog, std::shared_ptr<DialogHandler> handler) {
  Bytes bytes = dialog.serialize();
  std::vector<std::uint32_t> aligned((bytes.size() + 3) / 4);
  std::memcpy(aligned.data(), bytes.data(), bytes.size());
  WindowData* data = WindowData::create(std::move(handler));
  Use openerHold(data);
  INT_PTR result = DialogBoxIndirectParamW(
      GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()), nullptr,
      dialogProcedure, reinterpret_cast<LPARAM>(data));
  if (result == 0 || result == -1) raiseSystemFailure();
  return result;
}

}  // namespace quor::win32
