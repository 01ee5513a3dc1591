#include "tools/quorpack/tag.h"

#include <gtest/gtest.h>

#include "formats/download_tag.h"
#include "tests/formats/signed_pe_fixture.h"
#include "tools/quorpack/source_error.h"

namespace quor::quorpack {
namespace {

using namespace quor::testing;

// Offsets where two files differ.
std::vector<std::size_t> differences(const Bytes& a, const Bytes& b) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) at.push_back(i);
  }
  return at;
}

TEST(TagTest, WritesOnlyInsideTheSlotAndTheSameBytesEachTime) {
  for (bool pe32Plus : {false, true}) {
    Bytes master = taggedPe(pe32Plus, "");
    const std::size_t checksum = peLayout(pe32Plus).optional + 64;
    master[checksum] = 1;  // a signer that keeps the checksum: it is kept up to date
    const Bytes tagged = tagSignedFile(master, "eula=1004130.en", false, "m.exe");
    ASSERT_EQ(tagged.size(), master.size());
    const DownloadTagRead read = readDownloadTag(tagged);
    EXPECT_EQ(read.eula, "1004130.en");
    for (std::size_t at : differences(master, tagged)) {
      const bool inSlot = at >= read.slotOffset && at < read.slotOffset + kTagSlotSize;
      EXPECT_TRUE(inSlot || (at >= checksum && at < checksum + 4)) << at;
    }
    EXPECT_EQ(tagSignedFile(master, "eula=1004130.en", false, "m.exe"), tagged);
  }
}

TEST(TagTest, RefusesWhatCannotBeTaggedAndReplacesOnlyWhenAsked) {
  const Bytes master = taggedPe(false, "");
  const Bytes tagged = tagSignedFile(master, "eula=1004130.en", false, "m.exe");
  const Bytes slotless = signedPe(false, signedData({certificate({otherExtension()})}));
  EXPECT_THROW(tagSignedFile(slotless, "eula=1004130.en", false, "s.exe"), SourceError);
  EXPECT_THROW(tagSignedFile(master, "eula=1004130 en", false, "m.exe"), SourceError);
  EXPECT_THROW(tagSignedFile(master, "lang=de", false, "m.exe"), SourceError);
  EXPECT_THROW(tagSignedFile(master, "eula=" + std::string(kTagTextCapacity, 'x'), false, "m.exe"),
               SourceError);
  EXPECT_THROW(tagSignedFile(tagged, "eula=1004130.de", false, "t.exe"), SourceError);
  const Bytes replaced = tagSignedFile(tagged, "eula=1004130.de", true, "t.exe");
  EXPECT_EQ(readDownloadTag(replaced).eula, "1004130.de");
  EXPECT_EQ(tagSignedFile(replaced, "eula=1004130.en", true, "t.exe"), tagged);
}

}  // namespace
}  // namespace quor::quorpack
