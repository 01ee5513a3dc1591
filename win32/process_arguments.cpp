#include "win32/process_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "win32/unique_handle.h"
#include "win32/wide.h"

namespace quor::win32 {

std::vector<std::u16string> processArguments() {
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (split == nullptr) return {};
  ScopedLocalMemory owner(reinterpret_cast<std::intptr_t>(split));
  std::vector<std::u16string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(fromWide(split[i]));
  return arguments;
}

}  // namespace quor::win32
