#include "win32/registry.h"

#include <windows.h>

#include <vector>

#include "runtime/assertions.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/wide.h"

namespace quor::win32 {

static_assert(kRegSz == REG_SZ && kRegExpandSz == REG_EXPAND_SZ && kRegDword == REG_DWORD);

namespace {

// Both buffer loops give up after this many calls beyond the first.
constexpr int kBufferRetries = 10;

HKEY asKey(std::int64_t key) { return asHandle<HKEY>(key); }

void check(LSTATUS status) {
  if (status != ERROR_SUCCESS) raiseOsError(status);
}

// Expands %NAME% references the way the system does; the length the system
// asks for may change between the calls, so it is asked until it fits.
std::u16string expandEnvironmentText(const std::u16string& text) {
  std::vector<wchar_t> buffer(text.size() + 1);
  for (;;) {
    DWORD needed = ExpandEnvironmentStringsW(wide(text), buffer.data(),
                                             static_cast<DWORD>(buffer.size()));
    if (needed == 0) raiseLastError();
    if (needed <= buffer.size()) return fromWide(buffer.data(), needed - 1);
    buffer.resize(needed);
  }
}

}  // namespace

void KeyTraits::close(std::int64_t value) {
  DWORD lastError = GetLastError();
  try {
    closeKey(value);
  } catch (...) {  // an owner's release must not throw; closeKey logged what it could
  }
  SetLastError(lastError);
}

std::int64_t openKey(std::int64_t parent, const KeyName& name, std::uint32_t access) {
  if (!name) return 0;
  HKEY key = nullptr;
  check(RegOpenKeyExW(asKey(parent), wide(*name), 0, access, &key));
  return handleValue(key);
}

std::int64_t createKey(std::int64_t parent, const KeyName& name, std::uint32_t options,
                       std::uint32_t access) {
  if (!name) return 0;
  HKEY key = nullptr;
  check(RegCreateKeyExW(asKey(parent), wide(*name), 0, nullptr, options, access, nullptr, &key,
                        nullptr));
  return handleValue(key);
}

std::optional<std::u16string> enumKey(std::int64_t key, std::uint32_t index) {
  wchar_t name[256];
  DWORD length = 256;
  LSTATUS status =
      RegEnumKeyExW(asKey(key), index, name, &length, nullptr, nullptr, nullptr, nullptr);
  if (status == ERROR_NO_MORE_ITEMS) return std::nullopt;
  check(status);
  return fromWide(name, length);
}

std::optional<std::u16string> enumValue(std::int64_t key, std::uint32_t index) {
  DWORD size = 15;
  for (int attempt = 0; attempt <= kBufferRetries; ++attempt, size = 4 * size + 3) {
    std::vector<wchar_t> name(size);
    DWORD length = size;
    LSTATUS status = RegEnumValueW(asKey(key), index, name.data(), &length, nullptr, nullptr,
                                   nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return std::nullopt;
    if (status == ERROR_MORE_DATA) continue;
    check(status);
    return fromWide(name.data(), length);
  }
  raiseOsError(ERROR_MORE_DATA);
}

std::optional<Bytes> queryValue(std::int64_t key, const KeyName& name, std::uint32_t* type) {
  if (!name) return std::nullopt;
  DWORD size = 32;
  for (int attempt = 0; attempt <= kBufferRetries; ++attempt) {
    DWORD offered = size + 4;
    Bytes data(offered);
    DWORD valueType = 0;
    size = offered;
    LSTATUS status =
        RegQueryValueExW(asKey(key), wide(*name), nullptr, &valueType, data.data(), &size);
    // A result that fills the buffer might have been cut, so it is never taken.
    if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && size >= offered)) continue;
    check(status);
    if (type != nullptr) *type = valueType;
    data.resize(size);
    return data;
  }
  // The value kept growing between the calls.
  raiseOsError(ERROR_MORE_DATA);
}

void setValue(std::int64_t key, const std::u16string& name, std::uint32_t type,
              const Bytes& data) {
  check(RegSetValueExW(asKey(key), wide(name), 0, type, data.data(),
                       static_cast<DWORD>(data.size())));
}

void deleteKey(std::int64_t parent, const KeyName& name) {
  if (!name) return;
  check(RegDeleteKeyW(asKey(parent), wide(*name)));
}

void deleteValue(std::int64_t key, const KeyName& name) {
  if (!name) return;
  check(RegDeleteValueW(asKey(key), wide(*name)));
}

void closeKey(std::int64_t key) {
  LSTATUS status = RegCloseKey(asKey(key));
  if (status == ERROR_SUCCESS) return;
  try {
    raiseOsError(status);
  } catch (const IoError& failure) {
    logDetail(LogMessage(failure), u"When closing registry key", kLevelWarning, u"throwable");
  }
}

RegistryValue readValue(std::int64_t key, const std::u16string& name) {
  std::uint32_t type = 0;
  Bytes data = *queryValue(key, name, &type);
  return RegistryValue(type, std::move(data));
}

void writeValue(std::int64_t key, const std::u16string& name, const RegistryValue& value) {
  setValue(key, name, value.type(), value.data());
}

std::u16string valueText(const RegistryValue& value) {
  if (value.type() == kRegSz) return storedText(value);
  if (value.type() == kRegExpandSz) return expandEnvironmentText(storedText(value));
  failAssertion(u"Registry value of type " + decimal(value.type()) + u" has no text");
}

}  // namespace quor::win32
