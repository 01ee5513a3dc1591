#include "win32/message_box.h"

#include <windows.h>

#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/wide.h"

namespace quor::win32 {

int showMessageBox(std::int64_t owner, const std::optional<std::u16string>& text,
                   const std::optional<std::u16string>& caption, std::uint32_t type) {
  if (!text || !caption) return 0;
  const std::u16string shownText = *text;
  const std::u16string shownCaption = *caption;
  // A box without owner comes to the front, above the browser that started us
  // (the system allows it while we may set the foreground window).
  if (owner == 0) type |= MB_SETFOREGROUND | MB_TOPMOST;
  int pressed = MessageBoxW(asHandle<HWND>(owner), wide(shownText), wide(shownCaption), type);
  if (pressed == 0) raiseSystemFailure();
  return pressed;
}

}  // namespace quor::win32
