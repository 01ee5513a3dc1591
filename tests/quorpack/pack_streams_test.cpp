#include "tools/quorpack/zopfli_pack.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/packed_stream.h"
#include "formats/quor_buffer.h"
#include "installer/setup_table.h"
#include "tools/quorpack/table_source.h"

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

TEST(ZopfliPackTest, ReproducibleReadableAndNoLargerThanZlib) {
  const struct {
    const char* name;
    Bytes plain;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"demo setup table", demoSetupTable()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes packed = packStreamWithZopfli(c.plain, kPasses);
    EXPECT_EQ(packStreamWithZopfli(c.plain, kPasses), packed) << "the same bytes pack the same";
    EXPECT_EQ(unpackStream(packed, u"archive"), c.plain);
    const Bytes zlibPacked = packStream(c.plain);
    EXPECT_LE(packed.size(), zlibPacked.size());
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 17),
              Bytes(zlibPacked.begin(), zlibPacked.begin() + 17))
        << "magic, method, size and checksum as zlib's stream has them";
  }
}

}  // namespace
}  // namespace quor::quorpack
