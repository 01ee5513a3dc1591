// System libraries loaded from the system folder only, and optional system
// functions looked up once per process. Libraries are never freed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor::win32 {

// Loads a system library by its bare file name from the system folder only
// (LOAD_LIBRARY_SEARCH_SYSTEM32 where the system has it, else the full path
// in the system folder): the installer runs from a download folder, where a
// planted library of the same name must never be picked up. An absent name
// gives 0 without a call; a failure raises an OsError named by the library.
std::int64_t loadLibrary(const std::optional<std::u16string>& name);

// The address of a function of a system library, or nullptr with the
// thread's last error set to ERROR_CALL_NOT_IMPLEMENTED (120). Each library
// is tried once per process; a library that failed to load stays unavailable.
// Never raises.
void* lookupFunction(std::u16string_view library, const char* function);

// The process's first call: every later load by bare name, this program's
// and those that system libraries make on their own (uxtheme and the like,
// once windows exist), searches the system folder only, never the folder
// the installer was started from. SetDefaultDllDirectories with
// LOAD_LIBRARY_SEARCH_SYSTEM32 where the system has it, else
// SetDllDirectoryW(L"") (which at least takes the working folder out of the
// search). Both are looked up at run time; never raises.
void restrictLibrarySearch();

namespace detail {
// Test seam: behave as a system without the safe search flags, so the full
// path in the system folder is used (Wine always has the flags).
void setSafeSearchFlagsForTest(bool available);
}  // namespace detail

}  // namespace quor::win32
