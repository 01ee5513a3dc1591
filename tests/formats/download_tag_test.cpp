#include "formats/download_tag.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/pe_certificate_table.h"
#include "tests/formats/signed_pe_fixture.h"

namespace quor {
namespace {

using namespace quor::testing;
using State = DownloadTagRead::State;

std::string slotText(const Bytes& file, std::uint64_t offset) {
  return std::string(file.begin() + offset, file.begin() + offset + kTagMagic.size());
}

TEST(DownloadTagTest, ReadsBlankAndTaggedSlotsOfBothLayouts) {
  for (bool pe32Plus : {false, true}) {
    SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
    const Bytes blank = taggedPe(pe32Plus, "");
    const DownloadTagRead none = readDownloadTag(blank);
    EXPECT_EQ(none.state, State::Blank) << none.reason;
    ASSERT_TRUE(none.hasSlot);
    EXPECT_EQ(slotText(blank, none.slotOffset), kTagMagic);

    const Bytes tagged = taggedPe(pe32Plus, "eula=1004130.en");
    const DownloadTagRead read = readDownloadTag(tagged);
    EXPECT_EQ(read.state, State::Tagged) << read.reason;
    EXPECT_EQ(read.eula, "1004130.en");
    EXPECT_EQ(read.text, "eula=1004130.en");
    EXPECT_EQ(read.slotOffset, none.slotOffset);
    EXPECT_EQ(tagged.size(), blank.size());
  }
}

TEST(DownloadTagTest, UnsignedAndSlotlessFilesAreQuietlyUntagged) {
  Bytes unsignedFile = taggedPe(false, "");
  const PeLayout layout = peLayout(false);
  const std::uint32_t table = static_cast<std::uint32_t>(unsignedFile[layout.security]) |
                              (unsignedFile[layout.security + 1] << 8);
  unsignedFile.resize(table);
  put32(unsignedFile, layout.security, 0);
  put32(unsignedFile, layout.security + 4, 0);
  EXPECT_EQ(readDownloadTag(unsignedFile).state, State::Unsigned);

  const Bytes slotless = signedPe(true, signedData({certificate({otherExtension()})}));
  EXPECT_EQ(readDownloadTag(slotless).state, State::NoSlot);
  const Bytes noCertificates = signedPe(false, signedData({}));
  EXPECT_EQ(readDownloadTag(noCertificates).state, State::NoSlot);
}

Bytes slotWith(std::size_t at, std::uint8_t value, const std::string& text = "eula=1004130.en") {
  Bytes slot = tagSlotBytes(text);
  slot[at] = value;
  return slot;
}

Bytes fileWithSlot(const Bytes& slot) {
  return signedPe(false, signedData({certificate({slotExtension(slot)})}));
}

TEST(DownloadTagTest, RefusesWhatIsNotExactlyOneWellFormedSlot) {
  const Bytes good = taggedPe(false, "eula=1004130.en");
  const PeLayout layout = peLayout(false);
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes appended = good;
  appended.push_back(0);
  const std::size_t table = good.size() - (good[layout.security + 4] | (good[layout.security + 5] << 8));
  Bytes unaligned = good;
  put32(unaligned, layout.security, static_cast<std::uint32_t>(table + 4));
  put32(unaligned, layout.security + 4, static_cast<std::uint32_t>(good.size() - table - 4));
  Bytes paddedWithData = good;
  paddedWithData.back() = 1;  // the entry's padding
  Bytes longEntry = good;
  put32(longEntry, table, 0x10000);
  Bytes badMagic = tagSlotBytes("eula=1004130.en");
  badMagic[0] = 'q';
  Bytes shortSlot = tagSlotBytes("eula=1004130.en");
  shortSlot.pop_back();
  Bytes noMz = good;
  noMz[0] = 'X';
  Bytes otherMagic = good;
  otherMagic[layout.optional + 1] = 0x03;
  const Case cases[] = {
      {"two slots", signedPe(false, signedData({certificate({slotExtension(tagSlotBytes(""))}),
                                                certificate({slotExtension(tagSlotBytes(""))})}))},
      {"two slots in one certificate",
       signedPe(false, signedData({certificate({slotExtension(tagSlotBytes("")),
                                                slotExtension(tagSlotBytes(""))})}))},
      {"bytes after the table", appended},
      {"table off its alignment", unaligned},
      {"data in the entry's padding", paddedWithData},
      {"entry longer than the table", longEntry},
      {"no MZ", noMz},
      {"unknown optional header", otherMagic},
      {"slot without magic", fileWithSlot(badMagic)},
      {"slot of another size", fileWithSlot(shortSlot)},
      {"unknown version", fileWithSlot(slotWith(kTagMagic.size(), 2))},
      {"length past the slot", fileWithSlot(slotWith(kTagMagic.size() + 1, 1))},
      {"data after the text", fileWithSlot(slotWith(kTagSlotSize - 1, 'x'))},
      {"version and no text", fileWithSlot(slotWith(kTagMagic.size(), 1, ""))},
      {"unknown key", taggedPe(false, "lang=de")},
      {"second value", taggedPe(false, "eula=1004130.en&eula=1004130.de")},
      {"bad character", taggedPe(false, "eula=1004130 en")},
  };
  for (const Case& c : cases) {
    const DownloadTagRead read = readDownloadTag(c.file);
    EXPECT_EQ(read.state, State::Refused) << c.name;
    EXPECT_FALSE(read.reason.empty()) << c.name;
    EXPECT_TRUE(read.eula.empty()) << c.name;
  }
}

TEST(DownloadTagTest, TagTextGrammar) {
  struct Case {
    const char* text;
    const char* eula;  // nullptr: refused
  };
  const Case cases[] = {
      {"eula=1004130.en", "1004130.en"},
      {"eula=A-b_9.x", "A-b_9.x"},
      {"", nullptr},
      {"eula", nullptr},
      {"eula=", nullptr},
      {"=x", nullptr},
      {"eula=x&", nullptr},
      {"&eula=x", nullptr},
      {"eula=x&eula=x", nullptr},
      {"eula=x&lang=de", nullptr},
      {"EULA=x", nullptr},
      {"eula=x=y", nullptr},
      {"eula=x/../y", nullptr},
      {"eula=x\n", nullptr},
      {"eula=caf\xc3\xa9", nullptr},
  };
  for (const Case& c : cases) {
    const TagText tag = parseTagText(c.text);
    if (c.eula) {
      EXPECT_EQ(tag.eula, c.eula) << c.text;
      EXPECT_TRUE(tag.reason.empty()) << c.text;
    } else {
      EXPECT_TRUE(tag.eula.empty()) << c.text;
      EXPECT_FALSE(tag.reason.empty()) << c.text;
    }
  }
}

TEST(DownloadTagTest, EveryTruncatedFileIsRefusedCleanly) {
  const Bytes good = taggedPe(true, "eula=1004130.en");
  for (std::size_t n = 0; n < good.size(); ++n) {
    const DownloadTagRead read = readDownloadTag(ByteSpan(good).first(n));
    EXPECT_NE(read.state, State::Tagged) << n;
  }
}

TEST(DownloadTagTest, ChecksumIgnoresItsOwnField) {
  Bytes file = taggedPe(false, "eula=1004130.en");
  const std::size_t field = peLayout(false).optional + 64;
  const std::uint32_t sum = peChecksum(file, field);
  put32(file, field, sum);
  EXPECT_EQ(peChecksum(file, field), sum);
  file[700] ^= 1;
  EXPECT_NE(peChecksum(file, field), sum);
}

TEST(DownloadTagTest, SlotExtensionIsTheBlankSlot) {
  const std::string extension = tagSlotExtension();
  EXPECT_EQ(extension.rfind(std::string(kTagSlotOidText) + "=ASN1:FORMAT:HEX,OCTETSTRING:", 0), 0u);
  EXPECT_EQ(extension.size(), kTagSlotOidText.size() + 29 + 2 * kTagSlotSize);
}

}  // namespace
}  // namespace quor
