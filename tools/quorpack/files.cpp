#include "tools/quorpack/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "formats/charsets.h"
#include "tools/quorpack/source_error.h"

namespace quor::quorpack {

namespace {

[[noreturn]] void raiseFileError(const std::filesystem::path& file, const char* what) {
  throw SourceError(file.string() + ": " + what + ": " + std::strerror(errno));
}

}  // namespace

void raiseSourceError(const std::filesystem::path& file, int line,
                      const std::u16string& message) {
  std::string text = file.string();
  if (line > 0) text += ":" + std::to_string(line);
  text += ": ";
  text += encodeUtf8String(message);
  throw SourceError(text);
}

Bytes readFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) raiseFileError(file, "cannot open");
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) raiseFileError(file, "cannot read");
  return bytes;
}

void writeFileAtomically(const std::filesystem::path& file, const Bytes& bytes) {
  std::filesystem::path temporary = file;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) raiseFileError(temporary, "cannot create");
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) raiseFileError(temporary, "cannot write");
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    throw SourceError(file.string() + ": cannot replace: " + error.message());
  }
}

}  // namespace quor::quorpack
