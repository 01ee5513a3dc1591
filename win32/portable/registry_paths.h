// Where the installer's keys live: the predefined roots and access rights as
// the numbers that cross the platform boundary, the product key, the
// installation record's subkeys, and the add/remove-programs and Run keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quor {

// The predefined roots' handle values, sign-extended like every handle
// (HKEY_CURRENT_USER is (HKEY)(LONG)0x80000001). Never closed.
inline constexpr std::int64_t kHkeyCurrentUser = -2147483647;
inline constexpr std::int64_t kHkeyLocalMachine = -2147483646;

// Win32 access rights and the one key option used.
inline constexpr std::uint32_t kKeyQueryValue = 0x1;
inline constexpr std::uint32_t kKeySetValue = 0x2;
inline constexpr std::uint32_t kKeyCreateSubKey = 0x4;
inline constexpr std::uint32_t kKeyEnumerateSubKeys = 0x8;
inline constexpr std::uint32_t kKeyDelete = 0x10000;
inline constexpr std::uint32_t kRegOptionNonVolatile = 0;

// The masks of the tree operations.
inline constexpr std::uint32_t kTreeWriteAccess =
    kKeyQueryValue | kKeySetValue | kKeyCreateSubKey | kKeyEnumerateSubKeys;
inline constexpr std::uint32_t kTreeReadAccess = kKeyQueryValue | kKeyEnumerateSubKeys;
inline constexpr std::uint32_t kTreeDeleteAccess = kKeySetValue | kKeyEnumerateSubKeys;

// "Quorvella Streaming Services" + group: the name of the product in key and
// value names; distinct groups install side by side.
std::u16string productKeyName(std::u16string_view group);
// "Software\\Quorvella\\" + productKeyName(group), below the user's root.
std::u16string productKeyPath(std::u16string_view group);

// The product key's subkey that remembers copies left to delete; a removal
// of the product key spares it.
inline constexpr std::u16string_view kLeftoversKeyName = u"Leftovers";

// The installation record's subkey of the product key: written to the first,
// read from the first that opens.
inline constexpr std::array<std::u16string_view, 2> kInstallRecordKeyNames = {
    u"Demo Version", u"Beta Version"};

inline constexpr std::u16string_view kUninstallParentPath =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::u16string_view kRunKeyPath =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// kUninstallParentPath + "\\" + product key name.
std::u16string uninstallEntryPath(std::u16string_view productKeyName);

}  // namespace quor
