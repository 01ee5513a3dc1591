#include "win32/resources.h"

#include <windows.h>

#include "support/expect_raises.h"
#include "win32/handle_count.h"
#include "win32/os_error.h"

namespace quor::win32 {
namespace {

class ResourcesTest : public quor::testing::HandleCountTest {};

TEST_F(ResourcesTest, CopiesPresentResourcesOfExactlyTheirSize) {
  Bytes payload = resourceBytes(10700);
  std::string text(payload.begin(), payload.end());
  EXPECT_EQ(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n");
  // Two 16-bit numbers and a 32-bit one, little-endian as the compiler stores them.
  EXPECT_EQ(resourceBytes(10800), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
}

TEST_F(ResourcesTest, AbsentIdRaisesTheFindError) {
  EXPECT_RAISES(resourceBytes(10900), OsError,
                u"[1814] " + systemMessage(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST_F(ResourcesTest, NumberForm) {
  EXPECT_EQ(resourceNumber(u"10800"), 10800);
  EXPECT_EQ(resourceNumber(u""), 0);
  EXPECT_EQ(resourceNumber(u"65537"), 1);  // 16 bits
  EXPECT_EQ(resourceNumber(u"1a"), 10 + ('a' - '0'));  // digits are not checked
}

}  // namespace
}  // namespace quor::win32
