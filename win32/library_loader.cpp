#include "win32/library_loader.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "formats/unicode_tables.h"
#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

std::atomic<int> safeSearchOverride{-1};

// Kernel32 is mapped into every process: asking it loads nothing.
void* kernelFunction(const char* name) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr ? reinterpret_cast<void*>(GetProcAddress(kernel, name)) : nullptr;
}

// The search flags came with the update that added AddDllDirectory.
bool hasSafeSearchFlags() {
  int forced = safeSearchOverride.load();
  if (forced >= 0) return forced != 0;
  return kernelFunction("AddDllDirectory") != nullptr;
}

std::u16string systemFolder() {
  std::u16string folder(MAX_PATH, u'\0');
  UINT length = GetSystemDirectoryW(wide(folder.data()), static_cast<UINT>(folder.size()));
  if (length >= folder.size()) {
    folder.resize(length);
    length = GetSystemDirectoryW(wide(folder.data()), static_cast<UINT>(folder.size()));
  }
  folder.resize(length < folder.size() ? length : 0);
  return folder;
}

HMODULE loadFromSystemFolder(const std::u16string& name) {
  if (hasSafeSearchFlags()) {
    return LoadLibraryExW(wide(name), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  std::u16string folder = systemFolder();
  if (folder.empty()) return nullptr;
  return LoadLibraryW(wide(folder + u"\\" + name));
}

std::u16string folded(std::u16string_view name) {
  std::u16string out;
  for (char16_t c : name) out += static_cast<char16_t>(toLowerCase(c));
  return out;
}

// One slot per library: absent from the table (not tried yet), a module
// handle, or 0 (unavailable).
struct LibrarySlots {
  std::mutex lock;
  std::vector<std::pair<std::u16string, HMODULE>> entries;
};

LibrarySlots& librarySlots() {
  static LibrarySlots* slots = new LibrarySlots;  // outlives static destructors
  return *slots;
}

HMODULE libraryFor(std::u16string_view library) {
  LibrarySlots& slots = librarySlots();
  std::lock_guard<std::mutex> hold(slots.lock);
  std::u16string key = folded(library);
  for (const auto& [name, module] : slots.entries) {
    if (name == key) return module;
  }
  HMODULE module = loadFromSystemFolder(std::u16string(library));
  slots.entries.emplace_back(std::move(key), module);
  return module;
}

}  // namespace

std::int64_t loadLibrary(const std::optional<std::u16string>& name) {
  if (!name) return 0;
  HMODULE module = loadFromSystemFolder(*name);
  if (module == nullptr) raiseLastError(*name);
  return handleValue(module);
}

void* lookupFunction(std::u16string_view library, const char* function) {
  HMODULE module = libraryFor(library);
  FARPROC address = module != nullptr ? GetProcAddress(module, function) : nullptr;
  if (address == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

void restrictLibrarySearch() {
  using SetDefaultDllDirectoriesFunction = BOOL WINAPI(DWORD);
  using SetDllDirectoryFunction = BOOL WINAPI(LPCWSTR);
  if (auto* setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction*>(
          kernelFunction("SetDefaultDllDirectories"));
      setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return;
  }
  if (auto* setFolder =
          reinterpret_cast<SetDllDirectoryFunction*>(kernelFunction("SetDllDirectoryW"))) {
    setFolder(L"");
  }
}

namespace detail {
void setSafeSearchFlagsForTest(bool available) { safeSearchOverride = available ? 1 : 0; }
}  // namespace detail

}  // namespace quor::win32
