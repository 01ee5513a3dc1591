#include "tools/quorpack/payload_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "formats/charsets.h"
#include "formats/packed_stream.h"
#include "installer/payload_archive.h"
#include "runtime/failures.h"
#include "tools/quorpack/dump.h"
#include "tools/quorpack/files.h"
#include "tools/quorpack/source_error.h"

namespace quor::quorpack {
namespace {

namespace fs = std::filesystem;

const fs::path kDemoPayload = fs::path(__FILE__).parent_path().parent_path().parent_path() /
                              "resources" / "payload";

std::vector<ArchiveRecord> recordsOf(const Bytes& bytes) {
  QuorBuffer buffer{Bytes(bytes)};
  return readArchive(buffer);
}

class PayloadSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quorpack-payload-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "in");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path put(const std::string& name, const std::string& content) {
    const fs::path file = root_ / "in" / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  void expectSourceError(const std::vector<fs::path>& extra, const std::string& expected) {
    try {
      buildPayloadArchive(root_ / "in", extra);
      ADD_FAILURE() << "no SourceError, expected " << expected;
    } catch (const SourceError& error) {
      EXPECT_EQ(error.what(), expected);
    }
  }
  fs::path root_;
};

TEST_F(PayloadSourceTest, DemoPayloadFollowsItsManifestAndPacksTheSameBytesTwice) {
  const fs::path client = root_ / "QuorvellaClient.exe";
  std::ofstream(client, std::ios::binary) << "MZ demo";
  const Bytes first = buildPayloadArchive(kDemoPayload, {client});
  EXPECT_EQ(buildPayloadArchive(kDemoPayload, {client}), first);
  const std::vector<ArchiveRecord> records = recordsOf(first);
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records.front().header.name, u"sua-1103234-0-libQuorvellaClient.dll");
  EXPECT_EQ(records.front().header.time, 1300886900000);
  EXPECT_EQ(records.back().header.name, u"QuorvellaClient.exe");
  EXPECT_EQ(records.back().header.time, 1301489700000);
  EXPECT_EQ(records.back().content, encodeUtf8(u"MZ demo"));
  for (const ArchiveRecord& record : records) {
    EXPECT_EQ(record.content, readFileBytes(record.header.name == u"QuorvellaClient.exe"
                                                ? client
                                                : kDemoPayload / encodeUtf8String(record.header.name)));
  }
  // A payload folder that brings its own client cannot get a second one.
  const fs::path folderCopy = root_ / "copy";
  fs::copy(kDemoPayload, folderCopy);
  fs::copy_file(client, folderCopy / "QuorvellaClient.exe");
  EXPECT_THROW(buildPayloadArchive(folderCopy, {client}), SourceError);
  EXPECT_EQ(recordsOf(buildPayloadArchive(folderCopy, {})).size(), 10u);
}

TEST_F(PayloadSourceTest, WithoutManifestNamesGoInByteOrderWithTheFilesOwnTimes) {
  fs::last_write_time(put("b.txt", "b"), fs::file_time_type::clock::now());
  const fs::path a = put("B-upper.dll", "upper");
  const auto time = fs::file_time_type::clock::from_sys(
      std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(1300886900123)));
  fs::last_write_time(a, time);
  const std::vector<ArchiveRecord> records = recordsOf(buildPayloadArchive(root_ / "in", {}));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].header.name, u"B-upper.dll");
  EXPECT_EQ(records[0].header.time, 1300886900123);
  EXPECT_EQ(records[1].header.name, u"b.txt");
}

TEST_F(PayloadSourceTest, MistakesNameTheFileAndLine) {
  const std::string in = (root_ / "in").string();
  const std::string manifest = (root_ / "in" / "payload.xml").string();
  put("a.dll", "a");
  put("payload.xml", "<payload>\n  <file name=\"a.dll\" time=\"soon\"/>\n</payload>\n");
  expectSourceError({}, manifest + ":2: time is milliseconds since 1970-01-01 UTC or -1 for none, not \"soon\"");
  put("payload.xml", "<payload>\n  <file name=\"a.dll\"/>\n  <file name=\"b.dll\"/>\n</payload>\n");
  expectSourceError({}, manifest + ":3: b.dll is listed but not in the payload (or listed twice)");
  put("payload.xml", "<payload>\n  <file name=\"a.dll\" time=\"-1\"/>\n</payload>\n");
  put("extra.txt", "");
  expectSourceError({}, manifest + ": extra.txt is in the payload but not listed");
  fs::remove(root_ / "in" / "extra.txt");
  EXPECT_EQ(recordsOf(buildPayloadArchive(root_ / "in", {})).at(0).header.time, kNoFileTime);
  expectSourceError({root_ / "in" / "a.dll"}, (root_ / "in" / "a.dll").string() +
                                                  ": the name a.dll is in the payload twice");
  fs::create_directory(root_ / "in" / "sub");
  expectSourceError({}, in + "/sub: not a file (an archive holds no folders)");
  fs::remove(root_ / "in" / "sub");
  put("drive:name", "");
  expectSourceError({}, in + "/drive:name: not a plain file name");
}

// A record's size is a signed 32-bit number: 2 GiB is one byte too many.
// Refused from the size alone, before anything is read (the file is sparse).
TEST_F(PayloadSourceTest, AFileOf2GiBIsRefusedBeforeItIsRead) {
  const fs::path big = put("big.bin", "");
  fs::resize_file(big, std::uintmax_t{1} << 31);
  expectSourceError({}, big.string() +
                            ": 2147483648 bytes, more than the 2147483647 an archive record holds");
}

TEST_F(PayloadSourceTest, DumpPrintsTheRecords) {
  QuorBuffer archive;
  appendArchiveRecord(archive, u"QuorvellaClient.exe", {1, 2}, 1300886900000);
  appendArchiveRecord(archive, u"eula.rtf", {}, kNoFileTime);
  const Bytes bytes = archive.readAll();
  writeFileAtomically(root_ / "payload.archive", bytes);
  std::ostringstream out;
  dumpFile((root_ / "payload.archive").string(), out);
  EXPECT_EQ(out.str(),
            "payload archive, " + std::to_string(bytes.size()) + " bytes, 2 records\n"
            "  \"QuorvellaClient.exe\" time 1300886900000 (2011-03-23 13:28:20 UTC), 2 bytes\n"
            "  \"eula.rtf\" no time, 0 bytes\n");
  Bytes cut = bytes;
  cut.pop_back();
  EXPECT_FALSE(isPayloadArchive(cut));

  // As quorpack writes it: packed, the same records inside.
  const Bytes packed = packStream(bytes);
  writeFileAtomically(root_ / "payload.archive", packed);
  std::ostringstream packedOut;
  dumpFile((root_ / "payload.archive").string(), packedOut);
  EXPECT_EQ(packedOut.str(), "packed, " + std::to_string(packed.size()) +
                                 " bytes of deflate data and header: " + out.str());
  Bytes damaged = packed;
  damaged[16] ^= 0x01;  // the checksum
  writeFileAtomically(root_ / "payload.archive", damaged);
  EXPECT_THROW(dumpFile((root_ / "payload.archive").string(), packedOut), FormatError);
}

}  // namespace
}  // namespace quor::quorpack
