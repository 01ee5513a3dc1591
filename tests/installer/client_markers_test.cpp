// Names of the coordination objects and which executables may be ended.
#include "installer/client_markers.h"

#include <gtest/gtest.h>

#include "installer/install_config.h"

namespace quor {
namespace {

TEST(ClientMarkersTest, NamesEndWithTheGroup) {
  const ClientMarkers shipped(u"");
  EXPECT_EQ(shipped.installMarker, u"QuorvellaClientUninstall");
  EXPECT_EQ(shipped.runningMarker, u"QuorvellaClientRunning");
  EXPECT_EQ(shipped.windowClass, u"QuorvellaClientMainWindow");
  EXPECT_EQ(shipped.processMarker(4242), u"QuorvellaClientPid4242");
  const ClientMarkers group(u"INT");
  EXPECT_EQ(group.installMarker, u"QuorvellaClientUninstallINT");
  EXPECT_EQ(group.processMarker(7), u"QuorvellaClientPidINT7");
}

// Each program name in each folder, once; a name that would reach another
// folder is no program of ours.
TEST(ClientMarkersTest, ClientImagesAreTheProductsProgramsInItsFolders) {
  InstallConfig config;
  config.clientExecutableName = u"QuorvellaClient.exe";
  config.extraProgramNames = {u"QuorHelper.exe", u"..\\Evil.exe", u"sub\\x.exe", u"C:x.exe", u""};
  const FilePath old(u"D:\\Old");
  const FilePath current(u"C:\\Users\\u\\AppData\\Roaming\\Quorvella");
  EXPECT_EQ(clientImages(config, {old, current, FilePath(u"d:\\old")}),
            (std::vector<std::u16string>{
                u"D:\\Old\\QuorvellaClient.exe", u"D:\\Old\\QuorHelper.exe",
                u"C:\\Users\\u\\AppData\\Roaming\\Quorvella\\QuorvellaClient.exe",
                u"C:\\Users\\u\\AppData\\Roaming\\Quorvella\\QuorHelper.exe"}));
  EXPECT_TRUE(clientImages(config, {}).empty());
}

}  // namespace
}  // namespace quor
