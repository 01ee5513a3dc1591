#include "tools/quorpack/payload_source.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>

#include "formats/charsets.h"
#include "formats/quor_buffer.h"
#include "formats/xml_reader.h"
#include "installer/payload_archive.h"
#include "runtime/failures.h"
#include "tools/quorpack/files.h"
#include "tools/quorpack/source_error.h"

namespace quor::quorpack {

namespace {

namespace fs = std::filesystem;

// One file to pack: where it is, and its stored time (kNoFileTime for none).
struct PayloadFile {
  fs::path source;
  std::int64_t time = kNoFileTime;
};

// Names are compared as Windows does, ignoring ASCII case.
std::u16string folded(std::u16string name) {
  for (char16_t& unit : name) {
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  }
  return name;
}

std::u16string nameOf(const fs::path& file) { return decodeUtf8(file.filename().string()); }

std::int64_t modifiedMillis(const fs::path& file) {
  const auto system = fs::file_time_type::clock::to_sys(fs::last_write_time(file));
  return std::chrono::floor<std::chrono::milliseconds>(system).time_since_epoch().count();
}

// The folder's files and the extra ones by name; the manifest is left out.
std::map<std::u16string, fs::path> collectFiles(const fs::path& folder,
                                               const std::vector<fs::path>& extraFiles) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    raiseSourceError(folder, 0, u"not a folder");
  }
  std::map<std::u16string, fs::path> files;
  auto add = [&](const fs::path& file, const fs::path& origin) {
    const std::u16string name = nameOf(file);
    if (!isPlainFileName(name)) raiseSourceError(file, 0, u"not a plain file name");
    if (!fs::is_regular_file(file)) {
      raiseSourceError(file, 0, u"not a file (an archive holds no folders)");
    }
    if (!files.emplace(folded(name), file).second) {
      raiseSourceError(origin, 0, u"the name " + name + u" is in the payload twice");
    }
  };
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != kPayloadManifest) add(entry.path(), folder);
  }
  for (const fs::path& file : extraFiles) add(file, file);
  return files;
}

std::int64_t parseTime(const fs::path& manifest, int line, const std::u16string& text) {
  std::int64_t value = 0;
  bool valid = !text.empty() && text.size() <= 18;
  std::size_t start = text.size() > 1 && text[0] == u'-' ? 1 : 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') valid = false;
    value = value * 10 + (text[i] - u'0');
  }
  if (start == 1) value = -value;
  if (!valid || (value < 0 && value != kNoFileTime)) {
    raiseSourceError(manifest, line,
                     u"time is milliseconds since 1970-01-01 UTC or -1 for none, not \"" + text +
                         u"\"");
  }
  return value;
}

std::unique_ptr<XmlNode> readManifest(const fs::path& manifest) {
  QuorBuffer bytes(readFileBytes(manifest));
  try {
    return parseXml(bytes);
  } catch (const FormatError& failure) {
    // The reader knows no file names: its locations name the manifest instead.
    std::u16string text = failure.text();
    const std::u16string unnamed = TextPosition::unspecifiedStart()->source();
    for (std::size_t at; (at = text.find(unnamed)) != std::u16string::npos;) {
      text.replace(at, unnamed.size(), decodeUtf8(manifest.string()));
    }
    throw SourceError(encodeUtf8String(text));
  }
}

// The manifest's order and times; every folder file must be listed once.
std::vector<PayloadFile> filesFromManifest(const fs::path& manifest,
                                           std::map<std::u16string, fs::path> files) {
  const std::unique_ptr<XmlNode> root = readManifest(manifest);
  if (root->name() != u"payload") {
    raiseSourceError(manifest, 0, u"the root element must be <payload>, not <" + root->name() + u">");
  }
  std::vector<PayloadFile> out;
  for (const auto& child : root->children()) {
    if (child->isText()) continue;
    const int line = child->position() ? child->position()->line() : 0;
    if (child->name() != u"file") raiseSourceError(manifest, line, u"unexpected <" + child->name() + u">");
    const std::u16string* name = child->findAttribute(u"name");
    if (name == nullptr) raiseSourceError(manifest, line, u"<file> needs the attribute name");
    auto found = files.find(folded(*name));
    if (found == files.end()) {
      raiseSourceError(manifest, line, *name + u" is listed but not in the payload (or listed twice)");
    }
    const std::u16string* time = child->findAttribute(u"time");
    out.push_back({found->second, time ? parseTime(manifest, line, *time)
                                       : modifiedMillis(found->second)});
    files.erase(found);
  }
  if (!files.empty()) {
    raiseSourceError(manifest, 0, nameOf(files.begin()->second) + u" is in the payload but not listed");
  }
  return out;
}

// Without a manifest: byte order of the UTF-8 names, so any host packs alike.
std::vector<PayloadFile> filesInNameOrder(const std::map<std::u16string, fs::path>& files) {
  std::vector<PayloadFile> out;
  for (const auto& [key, path] : files) out.push_back({path, modifiedMillis(path)});
  std::sort(out.begin(), out.end(), [](const PayloadFile& a, const PayloadFile& b) {
    return a.source.filename().string() < b.source.filename().string();
  });
  return out;
}

std::string timeText(std::int64_t millis) {
  if (millis == kNoFileTime) return "no time";
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000 - (millis % 1000 < 0 ? 1 : 0));
  std::tm fields{};
  char text[64] = "?";
  if (gmtime_r(&seconds, &fields) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &fields);
  return "time " + std::to_string(millis) + " (" + text + ")";
}

Bytes packFolder(const fs::path& folder, const std::vector<fs::path>& extraFiles) {
  std::map<std::u16string, fs::path> files = collectFiles(folder, extraFiles);
  const fs::path manifest = folder / kPayloadManifest;
  const std::vector<PayloadFile> ordered = fs::exists(manifest)
                                               ? filesFromManifest(manifest, std::move(files))
                                               : filesInNameOrder(files);
  QuorBuffer archive;
  for (const PayloadFile& file : ordered) {
    constexpr auto kLargest = static_cast<std::uintmax_t>(kLargestRecord);
    if (const std::uintmax_t size = fs::file_size(file.source); size > kLargest) {
      raiseSourceError(file.source, 0,
                       decodeUtf8(std::to_string(size)) + u" bytes, more than the " +
                           decodeUtf8(std::to_string(kLargest)) + u" an archive record holds");
    }
    const Bytes content = readFileBytes(file.source);
    appendArchiveRecord(archive, nameOf(file.source), content, file.time);
  }
  return archive.readAll();
}

}  // namespace

Bytes buildPayloadArchive(const fs::path& folder, const std::vector<fs::path>& extraFiles) {
  try {
    return packFolder(folder, extraFiles);
  } catch (const fs::filesystem_error& failure) {
    throw SourceError(failure.path1().string() + ": " + failure.code().message());
  }
}

bool isPayloadArchive(const Bytes& bytes) {
  try {
    QuorBuffer buffer{Bytes(bytes)};
    readArchive(buffer);
    return true;
  } catch (const FormatError&) {
    return false;
  }
}

void printPayloadArchive(const Bytes& bytes, std::ostream& out) {
  QuorBuffer buffer{Bytes(bytes)};
  const std::vector<ArchiveRecord> records = readArchive(buffer);
  out << bytes.size() << " bytes, " << records.size() << " records\n";
  for (const ArchiveRecord& record : records) {
    out << "  \"" << encodeUtf8String(record.header.name) << "\" " << timeText(record.header.time)
        << ", " << record.header.size << " bytes\n";
  }
}

}  // namespace quor::quorpack
