#include "win32/unique_handle.h"

#include <windows.h>

namespace quor::win32 {

namespace {

template <typename T>
T as(std::int64_t value) {
  return reinterpret_cast<T>(static_cast<std::intptr_t>(value));
}

// Releasing must not overwrite the error of the call that failed before.
class KeepLastError {
 public:
  KeepLastError() : error_(GetLastError()) {}
  ~KeepLastError() { SetLastError(error_); }

 private:
  DWORD error_;
};

}  // namespace

void KernelHandleTraits::close(std::int64_t value) {
  KeepLastError keep;
  CloseHandle(as<HANDLE>(value));
}

void FindHandleTraits::close(std::int64_t value) {
  KeepLastError keep;
  FindClose(as<HANDLE>(value));
}

void ModuleTraits::close(std::int64_t value) {
  KeepLastError keep;
  FreeLibrary(as<HMODULE>(value));
}

void LocalMemoryTraits::close(std::int64_t value) {
  KeepLastError keep;
  LocalFree(as<HLOCAL>(value));
}

}  // namespace quor::win32
