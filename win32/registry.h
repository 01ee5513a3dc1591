// Registry primitives: each one Win32 call (plus the stated buffer retries),
// every failing status an OsError carrying it, no call for an absent name.
// The caller owns the keys openKey and createKey return (ScopedKey closes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/bytes.h"
#include "win32/portable/registry_value.h"
#include "win32/unique_handle.h"

namespace quor::win32 {

// Closing goes through closeKey: a failure is logged, never raised.
struct KeyTraits {
  static constexpr std::int64_t invalid() { return 0; }
  static constexpr bool isValid(std::int64_t value) { return value != 0; }
  static void close(std::int64_t value);
};
using ScopedKey = UniqueOwner<KeyTraits>;

using KeyName = std::optional<std::u16string>;

// RegOpenKeyExW; 0 without a call when name is absent.
std::int64_t openKey(std::int64_t parent, const KeyName& name, std::uint32_t access);
// RegCreateKeyExW with no class, no security and no disposition; the new or
// existing key, 0 without a call when name is absent.
std::int64_t createKey(std::int64_t parent, const KeyName& name, std::uint32_t options,
                       std::uint32_t access);
// RegEnumKeyExW with room for 255 characters; none at the end.
std::optional<std::u16string> enumKey(std::int64_t key, std::uint32_t index);
// RegEnumValueW, the name buffer growing 15, 63, 255, ... characters while the
// system answers ERROR_MORE_DATA, ten times at most; none at the end.
std::optional<std::u16string> enumValue(std::int64_t key, std::uint32_t index);
// RegQueryValueExW: exactly the data, retried with a larger buffer until the
// data is smaller than the buffer offered; the type goes to *type when given.
// None without a call when name is absent.
std::optional<Bytes> queryValue(std::int64_t key, const KeyName& name, std::uint32_t* type);
// RegSetValueExW; "" names the key's default value.
void setValue(std::int64_t key, const std::u16string& name, std::uint32_t type,
              const Bytes& data);
// RegDeleteKeyW / RegDeleteValueW; no call when name is absent.
void deleteKey(std::int64_t parent, const KeyName& name);
void deleteValue(std::int64_t key, const KeyName& name);
// RegCloseKey; a failure is logged at WARNING under "throwable" with the
// description "When closing registry key" and not raised.
void closeKey(std::int64_t key);

// The value with the type the system reported.
RegistryValue readValue(std::int64_t key, const std::u16string& name);
void writeValue(std::int64_t key, const std::u16string& name, const RegistryValue& value);
// The text of a REG_SZ or REG_EXPAND_SZ value (one trailing NUL unit
// dropped; environment references of REG_EXPAND_SZ expanded). Any other type
// is a failed assertion.
std::u16string valueText(const RegistryValue& value);

}  // namespace quor::win32
