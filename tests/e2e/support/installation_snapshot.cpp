#include "e2e/support/installation_snapshot.h"

#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "e2e/support/e2e_installation.h"

namespace quor::e2e {

namespace {

// Left out of every snapshot, because two clean installations differ there
// legitimately:
// - the demo client writes its command line beside itself when it starts,
//   at a moment of its own; it is the client's file, not the installer's;
const std::wstring kClientsOwnFile = L"quodemo-commandline.tmp";
// - the agreement's text is written with no stored time (the extra archive
//   carries -1), so its last-write time is the moment of writing; its size
//   and content are compared.
const std::wstring kUntimedFile = L"eula.rtf";
// The installer writes its log files into its working folder, never here,
// and neither the record nor the entry stores an installation date, so
// nothing else is left out.

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// FNV-1a: enough to tell contents apart in a test's message.
std::uint64_t contentHash(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string utcText(const FILETIME& time) {
  SYSTEMTIME utc{};
  FileTimeToSystemTime(&time, &utc);
  std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%07u UTC", utc.wYear,
                utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond,
                static_cast<unsigned>(ticks % 10000000));
  return text;
}

void addFiles(InstallationSnapshot& snapshot, const std::wstring& folder,
              const std::wstring& relative) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = relative.empty() ? name : relative + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      snapshot["folder " + utf8(path)] = "present";
      addFiles(snapshot, folder + L"\\" + name, path);
      continue;
    }
    if (relative.empty() && name == kClientsOwnFile) continue;
    std::string content = readFile(folder + L"\\" + name);
    std::string description = "size " + std::to_string(content.size()) + ", hash " +
                              hex(contentHash(content));
    if (!(relative.empty() && name == kUntimedFile)) {
      description += ", written " + utcText(found.ftLastWriteTime);
    }
    if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) description += ", read-only";
    snapshot["file " + utf8(path)] = description;
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// The .lnk bytes carry the target's times and the shell's item ids; what a
// user gets from a shortcut is its fields.
void addShortcuts(InstallationSnapshot& snapshot) {
  std::wstring folder = menuFolder();
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  snapshot["start menu folder"] = "present";
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    LinkFields link = readLink(folder + L"\\" + name);
    snapshot["shortcut " + utf8(name)] =
        "target " + utf8(link.path) + ", arguments " + utf8(link.arguments) + ", folder " +
        utf8(link.workingFolder) + ", icon " + utf8(link.icon) + "," +
        std::to_string(link.iconIndex);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

std::string valueText(DWORD type, const std::vector<BYTE>& data, DWORD size) {
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && size % 2 == 0) {
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return (type == REG_SZ ? "REG_SZ " : "REG_EXPAND_SZ ") + utf8(text);
  }
  if (type == REG_DWORD && size == 4) {
    DWORD number = 0;
    std::memcpy(&number, data.data(), 4);
    return "REG_DWORD " + std::to_string(number);
  }
  std::string bytes = "type " + std::to_string(type) + " bytes";
  char pair[4];
  for (DWORD i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, " %02x", data[i]);
    bytes += pair;
  }
  return bytes;
}

void addValues(InstallationSnapshot& snapshot, HKEY key, const std::wstring& path) {
  DWORD values = 0, longestName = 0, longestData = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                       &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
    return;
  }
  std::vector<wchar_t> name(longestName + 1);
  std::vector<BYTE> data(longestData + 2);
  for (DWORD index = 0; index < values; ++index) {
    DWORD nameLength = static_cast<DWORD>(name.size()), type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    if (RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size) !=
        ERROR_SUCCESS) {
      continue;
    }
    std::wstring valueName(name.data(), nameLength);
    snapshot["value HKCU\\" + utf8(path) + "\\" + utf8(valueName)] = valueText(type, data, size);
  }
}

void addKeyTree(InstallationSnapshot& snapshot, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  snapshot["key HKCU\\" + utf8(path)] = "present";
  addValues(snapshot, key, path);
  std::vector<std::wstring> children;
  wchar_t child[256];
  for (DWORD index = 0;; ++index) {
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, child, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    children.emplace_back(child, length);
  }
  RegCloseKey(key);
  for (const std::wstring& name : children) addKeyTree(snapshot, path + L"\\" + name);
}

void addRunValue(InstallationSnapshot& snapshot) {
  const std::wstring run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  std::optional<std::wstring> value = registryText(run, kProduct);
  if (value) snapshot["value HKCU\\" + utf8(run) + "\\" + utf8(kProduct)] = utf8(*value);
}

// What lies beside the installation folder: a run keeps the old files there
// until the new installation stands, and must leave nothing.
void addBeside(InstallationSnapshot& snapshot) {
  const std::wstring above = folderOf(CSIDL_APPDATA) + L"\\Quorvella";
  for (const std::wstring& name : namesMatching(above + L"\\*")) {
    if (name != L"." && name != L".." && name != kProduct) snapshot["beside " + utf8(name)] = "present";
  }
}

}  // namespace

InstallationSnapshot takeSnapshot() {
  InstallationSnapshot snapshot;
  if (exists(installFolder())) snapshot["installation folder"] = "present";
  addBeside(snapshot);
  addFiles(snapshot, installFolder(), L"");
  addShortcuts(snapshot);
  addKeyTree(snapshot, kProductKey);
  addKeyTree(snapshot, kEntryKey);
  addRunValue(snapshot);
  return snapshot;
}

::testing::AssertionResult sameInstallation(const InstallationSnapshot& clean,
                                            const InstallationSnapshot& actual) {
  std::string differences;
  for (const auto& [item, expected] : clean) {
    auto found = actual.find(item);
    if (found == actual.end()) {
      differences += "\n  missing:    " + item + " (" + expected + ")";
    } else if (found->second != expected) {
      differences += "\n  changed:    " + item + "\n    clean:    " + expected +
                     "\n    actual:   " + found->second;
    }
  }
  for (const auto& [item, value] : actual) {
    if (!clean.contains(item)) differences += "\n  unexpected: " + item + " (" + value + ")";
  }
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs from a clean installation:" << differences;
}

}  // namespace quor::e2e
