#include "win32/resources.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/failures.h"
#include "runtime/text.h"
#include "win32/os_error.h"
#include "win32/processes.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

// A resource name or type as the system takes it: a number in the pointer
// for the "#" form, else the text itself (which must outlive the call).
const wchar_t* resourceName(const std::u16string& text) {
  if (!text.empty() && text[0] == u'#') return MAKEINTRESOURCEW(resourceNumber(text.substr(1)));
  return wide(text);
}

}  // namespace

std::uint16_t resourceNumber(std::u16string_view text) {
  std::uint16_t value = 0;
  for (char16_t c : text) value = static_cast<std::uint16_t>(value * 10 + (c - u'0'));
  return value;
}

ByteSpan resourceView(std::int32_t id) {
  HMODULE executable = GetModuleHandleW(nullptr);
  const std::u16string type = u"#10";
  const std::u16string name = u"#" + decimal(id);
  HRSRC found = FindResourceExW(executable, resourceName(type), resourceName(name), 0);
  if (found == nullptr) raiseLastError();
  DWORD size = SizeofResource(executable, found);
  if (size == 0) raiseLastError();
  HGLOBAL loaded = LoadResource(executable, found);
  if (loaded == nullptr) raiseLastError();
  const void* data = LockResource(loaded);
  if (data == nullptr) throw IoError(u"LockResource returned NULL");
  return ByteSpan(static_cast<const std::uint8_t*>(data), size);
}

namespace {

// Where the image's byte at rva lies in its file, from the section table of
// the loaded image's headers.
std::optional<std::int64_t> fileOffsetOf(const std::uint8_t* image, std::uint32_t rva) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (rva >= section->VirtualAddress && rva - section->VirtualAddress < section->SizeOfRawData) {
      return std::int64_t{section->PointerToRawData} + (rva - section->VirtualAddress);
    }
  }
  return std::nullopt;
}

}  // namespace

ResourceFileSource::ResourceFileSource(std::int32_t id)
    : view_(resourceView(id)), size_(static_cast<std::int64_t>(view_.size())) {
  const auto* image = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
  const auto rva = static_cast<std::uint32_t>(view_.data() - image);
  const std::optional<std::int64_t> start = fileOffsetOf(image, rva);
  const std::optional<std::int64_t> last =
      view_.empty() ? start : fileOffsetOf(image, rva + static_cast<std::uint32_t>(size_ - 1));
  if (!start || !last || *last - *start + 1 != std::max<std::int64_t>(size_, 1)) return;
  HANDLE file = CreateFileW(wide(moduleFileName()), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  file_.reset(reinterpret_cast<std::int64_t>(file));
  start_ = *start;
}

void ResourceFileSource::readAt(std::int64_t offset, std::uint8_t* destination,
                                std::int32_t length) {
  if (!file_) {
    if (length > 0) std::memcpy(destination, view_.data() + offset, static_cast<std::size_t>(length));
    return;
  }
  HANDLE file = reinterpret_cast<HANDLE>(file_.get());
  LARGE_INTEGER at;
  at.QuadPart = start_ + offset;
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) raiseLastError();
  while (length > 0) {
    DWORD got = 0;
    if (!ReadFile(file, destination, static_cast<DWORD>(length), &got, nullptr)) raiseLastError();
    if (got == 0) throw EndOfDataError(u"The executable's file ends inside its resource");
    destination += got;
    length -= static_cast<std::int32_t>(got);
  }
}

Bytes resourceBytes(std::int32_t id) {
  const ByteSpan view = resourceView(id);
  return Bytes(view.begin(), view.end());
}

}  // namespace quor::win32
