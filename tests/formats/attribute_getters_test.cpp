#include "formats/attribute_getters.h"

#include <gtest/gtest.h>

#include "formats/xml_reader.h"
#include "runtime/log.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using testing::LogCapture;
using testing::LoggedLine;

TEST(AttributeGetters, ReturnValuesAndDefaults) {
  auto node = parseXmlString(u"<log enabled='true' nodate='false' count='5K' size='1Ti'/>");
  LogCapture capture;
  EXPECT_TRUE(getBooleanKey(node.get(), u"enabled", false));
  EXPECT_FALSE(getBooleanAttribute(node.get(), u"nodate", true));
  EXPECT_EQ(getIntAttribute(node.get(), u"count", 1), 5000);
  EXPECT_EQ(getLongAttribute(node.get(), u"size", 1), std::int64_t(1) << 40);
  EXPECT_TRUE(getBooleanKey(node.get(), u"missing", true));
  EXPECT_EQ(getIntAttribute(nullptr, u"count", 7), 7);
  EXPECT_EQ(getLongAttribute(node.get(), u"missing", -3), -3);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(AttributeGetters, ReportBadValues) {
  auto node = parseXmlString(
      u"<log superid='s1' enabled='yes' nodate=' true' rotationcount='abc'\n"
      u" rotationsize='12 MB' other='a value much too long to show'/>");
  LogCapture capture;
  EXPECT_TRUE(getBooleanKey(node.get(), u"enabled", true));
  EXPECT_FALSE(getBooleanAttribute(node.get(), u"nodate", false));
  EXPECT_EQ(getIntAttribute(node.get(), u"rotationcount", 5), 5);
  EXPECT_EQ(getLongAttribute(node.get(), u"rotationsize", 9), 9);
  EXPECT_EQ(getIntAttribute(node.get(), u"other", 4), 4);
  EXPECT_EQ(
      capture.lines(),
      (std::vector<LoggedLine>{
          {kLevelProblem, u"ParseMisc", u"While parsing value for key enabled",
           u"Boolean value must be true or false, not yes"},
          {kLevelWarningFlagged, u"ParseMisc", u"",
           u"<log superid=\"s1\" nodate=\" true\"> at Unspecified XML stream:1 at attribute "
           u"nodate: quorvella.J2C119@ Boolean value must be true or false, not  true"},
          {kLevelWarningFlagged, u"ParseMisc", u"",
           u"<log superid=\"s1\" rotationcount=\"abc\"> at Unspecified XML stream:1 at attribute "
           u"rotationcount: quorvella.J2C119@ Bad integer 'abc': 'a' is not a valid digit"},
          {kLevelWarningFlagged, u"ParseMisc", u"",
           u"<log superid=\"s1\" other=...> at Unspecified XML stream:1 at attribute other: "
           u"quorvella.J2C119@ Bad integer 'a value much too long to show': 'a' is not a valid "
           u"digit"},
      }));
}

}  // namespace
}  // namespace quor
