// The process's own command line, split as Windows splits it.
#pragma once

#include <string>
#include <vector>

namespace quor::win32 {

// Arguments 1…n of GetCommandLineW split by CommandLineToArgvW; the program
// path (argument 0) is left out. Empty when the line cannot be split.
std::vector<std::u16string> processArguments();

}  // namespace quor::win32
