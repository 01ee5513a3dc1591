#include "e2e/support/fault_damage.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "e2e/support/e2e_installation.h"
#include "formats/packed_stream.h"

namespace quor::e2e {

namespace {

// Big-endian walk over a well-formed resource, remembering offsets.
class Walker {
 public:
  explicit Walker(const std::string& bytes) : bytes_(bytes) {}

  std::size_t at() const { return at_; }
  std::int32_t readInt() {
    require(4);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes_[at_++]);
    return static_cast<std::int32_t>(value);
  }
  std::int16_t readShort() {
    require(2);
    auto value = static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes_[at_]) << 8) |
                                            static_cast<std::uint8_t>(bytes_[at_ + 1]));
    at_ += 2;
    return static_cast<std::int16_t>(value);
  }
  bool readBoolean() {
    require(1);
    return bytes_[at_++] != 0;
  }
  std::string readString() {
    std::size_t n = static_cast<std::size_t>(readInt());
    require(n);
    std::string text = bytes_.substr(at_, n);
    at_ += n;
    return text;
  }
  void skip(std::size_t n) {
    require(n);
    at_ += n;
  }

 private:
  void require(std::size_t n) const {
    if (at_ + n > bytes_.size()) throw std::runtime_error("the resource is not well formed");
  }
  const std::string& bytes_;
  std::size_t at_ = 0;
};

Damage cut(const std::string& bytes, std::size_t length, std::string what) {
  return {"cut " + what + " (" + std::to_string(length) + " of " +
              std::to_string(bytes.size()) + " bytes)",
          bytes.substr(0, length)};
}

Damage flip(const std::string& bytes, std::size_t offset, std::uint8_t bit, std::string what) {
  std::string damaged = bytes;
  damaged[offset] = static_cast<char>(damaged[offset] ^ bit);
  return {"flipped " + what + " (byte " + std::to_string(offset) + ")", damaged};
}

struct TableMarks {
  std::size_t headerBlock = 0, headerLength = 0, languageCount = 0;
  std::vector<std::size_t> languages, languageIdCounts, messageCounts;
  std::size_t messagesEnd = 0, agreementCount = 0;
  std::vector<std::size_t> agreements, agreementTexts, agreementTextLengths;
  std::size_t storageFlag = 0, shortcutSetCount = 0, shortcutSetsEnd = 0, extraNameCount = 0;
};

TableMarks walkTable(const std::string& table) {
  TableMarks marks;
  Walker walk(table);
  std::int32_t headerLength = walk.readInt();
  marks.headerBlock = walk.at();
  marks.headerLength = static_cast<std::size_t>(headerLength);
  walk.skip(marks.headerLength);
  marks.languageCount = walk.at();
  for (std::int32_t n = walk.readInt(), i = 0; i < n; ++i) {
    marks.languages.push_back(walk.at());
    walk.readString();
    walk.readString();
    marks.languageIdCounts.push_back(walk.at());
    walk.skip(2 * static_cast<std::size_t>(walk.readShort()));
    marks.messageCounts.push_back(walk.at());
    for (std::int32_t m = walk.readInt(), j = 0; j < 2 * m; ++j) walk.readString();
    marks.messagesEnd = walk.at();
  }
  marks.agreementCount = walk.at();
  for (std::int32_t n = walk.readInt(), i = 0; i < n; ++i) {
    marks.agreements.push_back(walk.at());
    walk.readString();
    walk.readString();
    marks.agreementTextLengths.push_back(walk.at());
    std::size_t length = walk.readString().size();
    marks.agreementTexts.push_back(walk.at() - length);
  }
  marks.storageFlag = walk.at();
  if (walk.readBoolean()) throw std::runtime_error("a table with a storage lookup");
  marks.shortcutSetCount = walk.at();
  for (std::int32_t n = walk.readInt(), i = 0; i < 3 * n; ++i) walk.readString();
  marks.shortcutSetsEnd = walk.at();
  marks.extraNameCount = walk.at();
  for (std::int32_t n = walk.readInt(), i = 0; i < n; ++i) walk.readString();
  if (walk.at() != table.size()) throw std::runtime_error("bytes after the table");
  return marks;
}

ByteSpan spanOf(const std::string& bytes) {
  return ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Layout damage reaches the layout's checks: packed again, checksum and all.
std::vector<Damage> packedAgain(std::vector<Damage> damages) {
  for (Damage& damage : damages) damage.bytes = packed(damage.bytes);
  return damages;
}

std::wstring damagedSetupPath() {
  return setupPath().substr(0, setupPath().rfind(L'\\')) + L"\\fault-setup.exe";
}

}  // namespace

std::string embeddedResource(const std::wstring& program, int id) {
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return "";
  std::string bytes;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10))) {
    if (HGLOBAL loaded = LoadResource(module, found)) {
      bytes.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    }
  }
  FreeLibrary(module);
  return bytes;
}

std::string unpacked(const std::string& packedBytes) {
  const Bytes plain = unpackStream(spanOf(packedBytes), u"resource");
  return std::string(plain.begin(), plain.end());
}

std::string packed(const std::string& plain) {
  const Bytes bytes = packStream(spanOf(plain));
  return std::string(bytes.begin(), bytes.end());
}

void discardDamagedSetup() { DeleteFileW(damagedSetupPath().c_str()); }

std::wstring setupWithResource(int id, const std::string& bytes) {
  std::wstring copy = damagedSetupPath();
  if (!exists(copy)) CopyFileW(setupPath().c_str(), copy.c_str(), FALSE);
  HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
  if (update == nullptr) return L"";
  // No data at all would remove the resource; an empty one stays present.
  char none = 0;
  UpdateResourceW(update, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(id),
                  MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                  bytes.empty() ? &none : const_cast<char*>(bytes.data()),
                  static_cast<DWORD>(bytes.size()));
  return EndUpdateResourceW(update, FALSE) ? copy : L"";
}

std::vector<Damage> tableDamages(const std::string& table) {
  const TableMarks m = walkTable(table);
  const std::size_t last = m.languages.size() - 1;
  const std::size_t lastAgreement = m.agreements.size() - 1;
  return packedAgain({
      cut(table, 1, "to its first byte"),
      cut(table, 2, "inside the header length"),
      cut(table, m.headerBlock + m.headerLength / 2, "inside the header block"),
      cut(table, m.languageCount + 2, "inside the language count"),
      cut(table, m.languages[0] + 5, "inside the first language's code"),
      cut(table, m.languageIdCounts[0] + 3, "inside the first language's LANGIDs"),
      cut(table, (m.messageCounts[0] + m.languages[1]) / 2, "inside the first language's messages"),
      cut(table, m.languages[last] + 9, "inside the last language's agreement name"),
      cut(table, m.messagesEnd - 3, "inside the last language's last message"),
      cut(table, m.agreementCount + 1, "inside the agreement count"),
      cut(table, m.agreementTexts[0] + 100, "inside the first agreement's text"),
      cut(table, m.agreementTexts[lastAgreement] + 7, "inside the last agreement's text"),
      cut(table, m.storageFlag, "before the storage flag"),
      cut(table, (m.shortcutSetCount + m.shortcutSetsEnd) / 2, "inside the shortcut name sets"),
      cut(table, m.extraNameCount + 3, "inside the extra program name count"),
      cut(table, table.size() - 1, "inside the last extra program name"),
      flip(table, 0, 0x80, "the header length's sign bit"),
      flip(table, 1, 0x40, "a high bit of the header length"),
      flip(table, m.headerBlock + 3, 0x40, "the group length"),
      flip(table, m.languageCount, 0x80, "the language count's sign bit"),
      flip(table, m.languages[0], 0x40, "the first language's code length"),
      flip(table, m.languageIdCounts[0], 0x80, "the first language's LANGID count"),
      flip(table, m.messageCounts[0], 0x40, "the first language's message count"),
      flip(table, m.messageCounts[last] + 4, 0x20, "the last language's first message key length"),
      flip(table, m.agreementCount, 0x80, "the agreement count's sign bit"),
      flip(table, m.agreements[0], 0x10, "the first agreement's name length"),
      flip(table, m.agreementTextLengths[lastAgreement], 0x08, "the last agreement's text length"),
      flip(table, m.storageFlag, 0x01, "the storage flag"),
      flip(table, m.shortcutSetCount, 0x80, "the shortcut set count's sign bit"),
      flip(table, m.extraNameCount, 0x80, "the extra program name count's sign bit"),
      flip(table, m.extraNameCount + 3, 0x01, "the extra program name count's low bit"),
  });
}

std::vector<ArchiveEntry> archiveEntries(const std::string& archive) {
  std::vector<ArchiveEntry> entries;
  Walker walk(archive);
  while (walk.at() < archive.size()) {
    ArchiveEntry entry;
    entry.start = walk.at();
    entry.name = walk.readString();
    walk.skip(8);
    entry.size = static_cast<std::size_t>(walk.readInt());
    entry.content = walk.at();
    walk.skip(entry.size);
    entries.push_back(entry);
  }
  return entries;
}

std::vector<Damage> archiveDamages(const std::string& archive) {
  std::vector<Damage> damages;
  const std::vector<ArchiveEntry> entries = archiveEntries(archive);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& e = entries[i];
    const std::string record = "record " + std::to_string(i + 1) + " (" + e.name + ")";
    const std::size_t sizeField = e.content - 4;
    damages.push_back(cut(archive, e.start + 4 + e.name.size() / 2, "inside the name of " + record));
    damages.push_back(cut(archive, sizeField - 3, "inside the time of " + record));
    damages.push_back(cut(archive, sizeField + 2, "inside the size of " + record));
    if (e.size > 1) damages.push_back(cut(archive, e.content + e.size / 2, "inside " + record));
    damages.push_back(flip(archive, e.start, 0x80, "the name length's sign bit of " + record));
    damages.push_back(flip(archive, e.start + 3, 0x01, "the name length's low bit of " + record));
    damages.push_back(flip(archive, sizeField, 0x40, "a high bit of the size of " + record));
    damages.push_back(flip(archive, sizeField + 3, 0x01, "the size's low bit of " + record));
  }
  // Names: a dot that becomes a folder separator, or a character Windows
  // does not allow in file names.
  const ArchiveEntry& first = entries.front();
  const std::size_t dot = first.start + 4 + first.name.rfind('.');
  damages.push_back(flip(archive, dot, 0x01, "the name's dot into '/' of record 1"));
  damages.push_back(flip(archive, dot, 0x04, "the name's dot into '*' of record 1"));
  damages.push_back(flip(archive, first.start + 4 + first.name.find('-'), 0x20,
                         "the name's first '-' into a carriage return of record 1"));
  return packedAgain(damages);
}

std::vector<Damage> packedDamages(const std::string& p) {
  const std::size_t data = kPackedHeaderSize;
  const std::size_t deflated = p.size() - data;
  std::vector<Damage> damages = {
      cut(p, 3, "inside the magic"),
      cut(p, 9, "inside the size"),
      cut(p, 15, "inside the unpacked bytes' checksum"),
      cut(p, 19, "inside the deflate data's checksum"),
      cut(p, data, "to the header"),
      cut(p, data + deflated / 2, "inside the deflate data"),
      cut(p, p.size() - 1, "before the deflate data's last byte"),
      flip(p, 0, 0x20, "the magic"),
      flip(p, 4, 0x01, "the method"),
      flip(p, 5, 0x80, "the size's sign bit"),
      flip(p, 9, 0x10, "a high bit of the size"),
      flip(p, 12, 0x01, "the size's low bit"),
      flip(p, 13, 0x80, "the unpacked bytes' checksum's high bit"),
      flip(p, 16, 0x01, "the unpacked bytes' checksum's low bit"),
      flip(p, 17, 0x80, "the deflate data's checksum's high bit"),
      flip(p, 20, 0x01, "the deflate data's checksum's low bit"),
      flip(p, data, 0x02, "the first block's type"),
      {"a byte after the deflate data", p + std::string(1, '\0')},
  };
  for (const int percent : {1, 25, 50, 75, 99}) {
    const std::size_t at = data + deflated * static_cast<std::size_t>(percent) / 100;
    damages.push_back(flip(p, at, 0x08, "the deflate data at " + std::to_string(percent) + "%"));
  }
  return damages;
}

namespace {

// The deflate data's checksum made to match the damaged data behind it.
std::string resealed(std::string bytes) {
  const std::uint32_t checksum =
      crc32Of(reinterpret_cast<const std::uint8_t*>(bytes.data()) + kPackedHeaderSize,
              bytes.size() - kPackedHeaderSize);
  for (int i = 0; i < 4; ++i) bytes[17 + i] = static_cast<char>(checksum >> (24 - 8 * i));
  return bytes;
}

}  // namespace

std::vector<Damage> resealedDamages(const std::string& p) {
  const std::size_t data = kPackedHeaderSize;
  const std::size_t deflated = p.size() - data;
  std::vector<Damage> damages = {
      cut(p, data + deflated / 2, "inside the deflate data"),
      {"a byte after the deflate data", p + std::string(1, '\0')},
  };
  for (const int percent : {25, 50, 75}) {
    const std::size_t at = data + deflated * static_cast<std::size_t>(percent) / 100;
    damages.push_back(flip(p, at, 0x08, "the deflate data at " + std::to_string(percent) + "%"));
  }
  for (Damage& damage : damages) {
    damage.what += " behind a matching checksum of the deflate data";
    damage.bytes = resealed(damage.bytes);
  }
  return damages;
}

std::vector<Damage> contentDamages(const std::string& packedArchive, bool resealedData) {
  const std::string archive = unpacked(packedArchive);
  const std::vector<ArchiveEntry> entries = archiveEntries(archive);
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].size > 0) {
      chosen.push_back(i);
      break;
    }
  }
  const auto largest = std::max_element(entries.begin(), entries.end(),
                                        [](auto& a, auto& b) { return a.size < b.size; });
  chosen.push_back(static_cast<std::size_t>(largest - entries.begin()));
  chosen.push_back(entries.size() - 1);
  std::vector<Damage> damages;
  for (const std::size_t i : chosen) {
    const ArchiveEntry& e = entries[i];
    const std::string record = "record " + std::to_string(i + 1) + " (" + e.name + ")";
    const std::string damaged = flip(archive, e.content + e.size / 2, 0x04, "").bytes;
    std::string bytes = packedArchive.substr(0, kPackedHeaderSize) +
                        packed(damaged).substr(kPackedHeaderSize);
    if (resealedData) bytes = resealed(bytes);
    damages.push_back({"flipped a bit of the content of " + record + " under the old checksum" +
                           (resealedData ? " of the unpacked bytes" : "s"),
                       bytes});
  }
  return damages;
}

}  // namespace quor::e2e
