// A release engineer's mistake in a source file: the message names the file
// and, where known, the line ("setup.xml:12: ..."). quorpack prints it and
// fails without writing its output.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quor::quorpack {

class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "file:line: message", or "file: message" for line 0.
[[noreturn]] void raiseSourceError(const std::filesystem::path& file, int line,
                                   const std::u16string& message);

}  // namespace quor::quorpack
