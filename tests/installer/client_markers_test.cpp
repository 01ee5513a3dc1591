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

TEST(ClientMarkersTest, OnlyTheProductsExecutablesAreClients) {
  InstallConfig config;
  config.clientExecutableName = u"QuorvellaClient.exe";
  config.extraProgramNames = {u"QuorHelper.exe"};
  const std::vector<std::u16string> names = clientProgramNames(config);
  EXPECT_TRUE(isClientProgram(u"C:\\users\\u\\AppData\\QuorvellaClient.exe", names));
  EXPECT_TRUE(isClientProgram(u"C:\\x\\QUORVELLACLIENT.EXE", names));
  EXPECT_TRUE(isClientProgram(u"\\Device\\HarddiskVolume1\\quorhelper.exe", names));
  EXPECT_TRUE(isClientProgram(u"QuorvellaClient.exe", names));
  EXPECT_FALSE(isClientProgram(u"C:\\windows\\notepad.exe", names));
  EXPECT_FALSE(isClientProgram(u"C:\\QuorvellaClient.exe\\", names));
  EXPECT_FALSE(isClientProgram(u"C:\\x\\QuorvellaClient.exe.bak", names));
  EXPECT_FALSE(isClientProgram(u"", names));
}

}  // namespace
}  // namespace quor
