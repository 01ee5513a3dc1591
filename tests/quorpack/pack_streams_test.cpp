#include "tools/quorpack/pack_streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "formats/packed_stream.h"
#include "formats/quor_buffer.h"
#include "installer/setup_table.h"
#include "tools/quorpack/table_source.h"
#include "tools/quorpack/zopfli_pack.h"

namespace quor::quorpack {
namespace {

namespace fs = std::filesystem;

const fs::path kSetupSource = fs::path(__FILE__).parent_path().parent_path().parent_path() /
                              "resources" / "setup" / "setup.xml";

// The count changes only how small the data get; one pass keeps the test short.
constexpr int kPasses = 1;

Bytes demoSetupTable() {
  QuorBuffer out;
  writeSetupTable(out, compileSetupSource(kSetupSource, defaultDefines()));
  return out.readAll();
}

TEST(PackStreamsTest, EachDeflaterIsReproducibleReadableAndNoLargerThanZlib) {
  const struct {
    const char* name;
    std::function<Bytes(ByteSpan)> pack;
  } deflaters[] = {
      {"libdeflate", [](ByteSpan bytes) { return packStreamWithLibdeflate(bytes); }},
      {"zopfli", [](ByteSpan bytes) { return packStreamWithZopfli(bytes, kPasses); }},
  };
  const struct {
    const char* name;
    Bytes plain;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"demo setup table", demoSetupTable()},
  };
  for (const auto& deflater : deflaters) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(deflater.name) + ", " + c.name);
      const Bytes packed = deflater.pack(c.plain);
      EXPECT_EQ(deflater.pack(c.plain), packed) << "the same bytes pack the same";
      EXPECT_EQ(unpackStream(packed, u"archive"), c.plain);
      const Bytes zlibPacked = packStream(c.plain);
      // On a byte or none libdeflate spends a stored block's 3 bytes more.
      if (c.plain.size() > 1) EXPECT_LE(packed.size(), zlibPacked.size());
      EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 17),
                Bytes(zlibPacked.begin(), zlibPacked.begin() + 17))
          << "magic, method, size and checksum as zlib's stream has them";
    }
  }
}

}  // namespace
}  // namespace quor::quorpack
