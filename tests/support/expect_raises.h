// EXPECT_RAISES(statement, Kind, message): the statement raises a failure of
// that kind (or a kind derived from it) whose message is exactly message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "formats/charsets.h"
#include "runtime/failures.h"

namespace quor::testing {

inline std::string utf8(std::u16string_view text) { return encodeUtf8String(text); }

}  // namespace quor::testing

#define EXPECT_RAISES(statement, Kind, expectedMessage)                                  \
  do {                                                                                   \
    bool raised_ = false;                                                                \
    try {                                                                                \
      statement;                                                                         \
    } catch (const Kind& failure_) {                                                     \
      raised_ = true;                                                                    \
      EXPECT_EQ(::quor::testing::utf8(failure_.message()),                              \
                ::quor::testing::utf8(std::u16string(expectedMessage)))                 \
          << "from " #statement;                                                         \
    }                                                                                    \
    EXPECT_TRUE(raised_) << #statement " did not raise " #Kind;                          \
  } while (false)
