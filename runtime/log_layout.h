// The two layouts that decide what every log line looks like: the file
// layout (header line with number, time, level, thread and description, then
// the message, "\r\n" line ends) and the console layout (the message alone).
// Both prefix every line with the tag and origin name.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/seven_bit.h"
#include "runtime/log_entry.h"

namespace quor {

// "[" + tag, padded to 11, + origin, padded to 16, + "]  "; long texts push
// the rest to the right.
std::u16string logPrefix(std::u16string_view tag, std::u16string_view originName);

// The file layout as UTF-8, written as it is rendered into memory that the
// file destination reuses for every record (it grows, never shrinks): the
// bytes are those encodeUtf8 gives for the UTF-16 rendering, and units is
// that rendering's length in UTF-16 units, which rotation counts.
class FileLayoutText {
 public:
  explicit FileLayoutText(std::size_t initialBytes = 0);
  FileLayoutText(const FileLayoutText&) = delete;
  FileLayoutText& operator=(const FileLayoutText&) = delete;

  std::string_view bytes() const { return {storage_.data(), size_}; }
  std::int64_t units() const { return units_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    size_ = 0;
    units_ = 0;
  }

  // The layout's writer: UTF-16 text (a surrogate pair is one character when
  // both halves are in the same piece, an unpaired one is encoded alone, as
  // encodeUtf8 does) and copies of the text's own start (the prefix).
  void append(std::u16string_view text) {
    char* out = reserve(text.size() * 3 + kHeadroom);
    const std::size_t copied = copySevenBitRun(text.data(), text.size(), out);
    if (copied < text.size()) return appendEncoded(text.substr(copied), copied);
    size_ += text.size();
    units_ += static_cast<std::int64_t>(text.size());
  }
  // A body piece of the file layout: a line feed becomes "\r\n" (a carriage
  // return before it stays the only one) followed by the text's first
  // prefixBytes bytes again.
  void appendBody(std::u16string_view text, std::size_t prefixBytes, std::int64_t prefixUnits);
  // A literal fits the headroom that every other step leaves.
  template <std::size_t N>
  void appendAscii(const char (&text)[N]) {
    static_assert(N - 1 <= kHeadroom);
    std::memcpy(storage_.data() + size_, text, N - 1);
    size_ += N - 1;
    units_ += N - 1;
  }
  void repeatStart(std::size_t bytes, std::int64_t units);
  bool endsWithReturn() const { return size_ > 0 && storage_[size_ - 1] == '\r'; }

  // Bytes kept for reuse, stored with room to be copied in whole 16-byte
  // steps (a library call per copy costs more than a record's few pieces).
  class Piece {
   public:
    void assign(std::string_view bytes, std::int64_t units);
    std::size_t size() const { return size_; }
    std::int64_t units() const { return units_; }
    const char* padded() const { return storage_.data(); }

   private:
    std::string storage_;
    std::size_t size_ = 0;
    std::int64_t units_ = 0;
  };
  void appendPiece(const Piece& piece) { appendPadded(piece.padded(), piece.size(), piece.units()); }
  // The piece's first bytes (units of them).
  void appendPiece(const Piece& piece, std::size_t bytes, std::int64_t units) {
    appendPadded(piece.padded(), bytes, units);
  }
  // UTF-8 bytes (units of them) from memory that may be read in whole
  // 16-byte steps: up to 15 bytes past them.
  void appendPadded(const char* from, std::size_t bytes, std::int64_t units) {
    char* out = reserve(bytes + 16 + kHeadroom);
    for (std::size_t at = 0; at < bytes; at += 16) std::memcpy(out + at, from + at, 16);
    size_ += bytes;
    units_ += units;
  }

  // What every record of one tag, origin, level and thread shares, kept from
  // the record before (see renderFileLayout): nearly every record repeats it.
  struct RecordFrame {
    bool valid = false;
    std::u16string tag;
    std::u16string origin;
    std::u16string thread;
    int level = 0;
    Piece head;  // the prefix and "#:"
    std::size_t prefixBytes = 0;
    std::int64_t prefixUnits = 0;
    // " | Level: " … " | Desc: ", then the line break and prefix after an
    // empty description; the bytes before that break.
    Piece header;
    std::size_t headerBytes = 0;
    std::int64_t headerUnits = 0;
    Piece lineBreak;  // "\r\n" and the prefix
  };
  RecordFrame frame;
  // " | " and the time text up to the second: records come many to a second.
  std::int64_t cachedSecond = INT64_MIN;
  Piece cachedTime;

 private:
  static constexpr std::size_t kHeadroom = 64;

  char* reserve(std::size_t more) {
    if (storage_.size() - size_ < more) grow(more);
    return storage_.data() + size_;
  }
  void grow(std::size_t more);
  // The rest of append from the first unit of 8 bits or more, done bytes in.
  void appendEncoded(std::u16string_view rest, std::size_t done);

  // A vector, not a string: no short-string test on every step.
  std::vector<char> storage_;  // sized to its capacity; size_ bytes are the text
  std::size_t size_ = 0;
  std::int64_t units_ = 0;
};

// Replace out's content (keeping its capacity) with the rendered record. The
// destinations add their own final line end.
void renderFileLayout(const LogEntry& record, FileLayoutText& out);
void renderFileLayout(const LogEntry& record, std::u16string& out);
void renderConsoleLayout(const LogEntry& record, std::u16string& out);

std::u16string fileLayout(const LogEntry& record);
std::u16string consoleLayout(const LogEntry& record);

}  // namespace quor
