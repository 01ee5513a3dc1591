#include "win32/resources.h"

#include <windows.h>

#include <string>

#include "runtime/failures.h"
#include "runtime/text.h"
#include "win32/os_error.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

// A resource name or type as the system takes it: a number in the pointer
// for the "#" form, else the text itself (which must outlive the call).
const wchar_t* resourceName(const std::u16string& text) {
  if (!text.empty() && text[0] == u'#') return MAKEINTRESOURCEW(resourceNumber(text.substr(1)));
  return wide(text);
}

}  // namespace

std::uint16_t resourceNumber(std::u16string_view text) {
  std::uint16_t value = 0;
  for (char16_t c : text) value = static_cast<std::uint16_t>(value * 10 + (c - u'0'));
  return value;
}

ByteSpan resourceView(std::int32_t id) {
  HMODULE executable = GetModuleHandleW(nullptr);
  const std::u16string type = u"#10";
  const std::u16string name = u"#" + decimal(id);
  HRSRC found = FindResourceExW(executable, resourceName(type), resourceName(name), 0);
  if (found == nullptr) raiseLastError();
  DWORD size = SizeofResource(executable, found);
  if (size == 0) raiseLastError();
  HGLOBAL loaded = LoadResource(executable, found);
  if (loaded == nullptr) raiseLastError();
  const void* data = LockResource(loaded);
  if (data == nullptr) throw IoError(u"LockResource returned NULL");
  return ByteSpan(static_cast<const std::uint8_t*>(data), size);
}

Bytes resourceBytes(std::int32_t id) {
  const ByteSpan view = resourceView(id);
  return Bytes(view.begin(), view.end());
}

}  // namespace quor::win32
