#include "win32/portable/registration_scripts.h"

#include <gtest/gtest.h>

#include <set>

#include "support/expect_raises.h"
#include "runtime/log_levels.h"
#include "support/log_capture.h"

namespace quor {
namespace {

using ::quor::testing::LogCapture;
using ::quor::testing::LoggedLine;
using ::quor::testing::utf8;

// One key of a script: its path from the root, whether it is the product's,
// and its values as "name=data" ("name" alone for an absent parameter).
struct FlatKey {
  std::u16string path;
  bool owned;
  std::vector<std::u16string> values;
  friend bool operator==(const FlatKey&, const FlatKey&) = default;
  friend void PrintTo(const FlatKey& key, std::ostream* os) {
    *os << utf8(key.path) << (key.owned ? " owned" : " shared");
    for (const auto& v : key.values) *os << " [" << utf8(v) << "]";
  }
};

// Keys in the order their KeyTokens appear; fails the test on a malformed list.
std::vector<FlatKey> flatten(const RegistryScript& script) {
  const auto& tokens = script.tokens();
  std::vector<FlatKey> keys;
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    switch (tokens[i].kind) {
      case ScriptToken::KeyToken: {
        std::u16string path = open.empty() ? u"" : keys[open.back()].path + u"\\";
        keys.push_back({path + *tokens.at(++i).text, false, {}});
        open.push_back(keys.size() - 1);
        break;
      }
      case ScriptToken::ValueToken: {
        std::u16string value = *tokens.at(i + 1).text;
        if (tokens.at(i + 2).text) value += u"=" + *tokens.at(i + 2).text;
        keys[open.back()].values.push_back(value);
        i += 2;
        break;
      }
      case ScriptToken::EndOwnedToken:
      case ScriptToken::EndSharedToken:
        keys[open.back()].owned = tokens[i].kind == ScriptToken::EndOwnedToken;
        open.pop_back();
        break;
      case ScriptToken::StringToken:
        ADD_FAILURE() << "string out of place at " << i;
    }
  }
  EXPECT_TRUE(open.empty()) << "unbalanced script";
  return keys;
}

TEST(RegistrationGuids, TwelveDistinctUpperCaseGuidsAndTheTestRow) {
  std::set<std::u16string> seen;
  for (std::u16string group : {u"", u"HEAD", u"INT", u"TEST"}) {
    for (const std::u16string& guid : {controlClsid(group), interfaceIid(group), typeLibGuid(group)}) {
      EXPECT_EQ(guid.size(), 36u);
      for (char16_t c : guid) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || c == u'-');
      seen.insert(guid);
    }
  }
  EXPECT_EQ(seen.size(), 12u);
  std::u16string elevation = elevationPolicyKeyPath();
  EXPECT_EQ(seen.count(elevation.substr(elevation.size() - 37, 36)), 0u);
  EXPECT_NE(controlClsid(u"TEST"), controlClsid(u""));
}

TEST(RegistrationGuids, UnknownGroupLogsOncePerLookupAndGetsProduction) {
  LogCapture capture;
  EXPECT_EQ(controlClsid(u"beta"), controlClsid(u""));
  EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{
                                 {kLevelError, u"regmisc", u"", u"Unknown group: beta"}}));
  capture.clear();
  EXPECT_EQ(controlClsid(u"test"), controlClsid(u""));  // case-sensitive
  capture.clear();
  RegistryScript script = activexScript(u"beta", std::nullopt, true);
  EXPECT_EQ(capture.lines().size(), 3u);
  EXPECT_EQ(flatten(script)[7].path,
            u"Software\\Classes\\TypeLib\\{" + typeLibGuid(u"") + u"}");
  capture.clear();
  EXPECT_EQ(flatten(script)[8].values.at(0), u"=quorvellapluginbeta");
}

TEST(RegistrationScripts, ActivexScriptFollowsTheTableInOrder) {
  std::u16string clsid = u"{" + controlClsid(u"TEST") + u"}";
  std::u16string iid = u"{" + interfaceIid(u"TEST") + u"}";
  std::u16string libid = u"{" + typeLibGuid(u"TEST") + u"}";
  std::u16string stub = u"={00020424-0000-0000-C000-000000000046}";
  std::u16string c = u"Software\\Classes";
  std::u16string prog = u"quorvellapluginTEST.client";
  std::u16string path = u"C:\\q\\activex.dll";
  std::vector<FlatKey> expected = {
      {c, false, {}},
      {c + u"\\Interface", false, {}},
      {c + u"\\Interface\\" + iid, true, {u"=Iclient"}},
      {c + u"\\Interface\\" + iid + u"\\ProxyStubClsid", true, {stub}},
      {c + u"\\Interface\\" + iid + u"\\ProxyStubClsid32", true, {stub}},
      {c + u"\\Interface\\" + iid + u"\\TypeLib", true, {u"=" + libid, u"Version=1.0"}},
      {c + u"\\TypeLib", false, {}},
      {c + u"\\TypeLib\\" + libid, true, {}},
      {c + u"\\TypeLib\\" + libid + u"\\1.0", true, {u"=quorvellapluginTEST"}},
      {c + u"\\TypeLib\\" + libid + u"\\1.0\\0", true, {}},
      {c + u"\\TypeLib\\" + libid + u"\\1.0\\0\\win32", true, {u"=" + path}},
      {c + u"\\TypeLib\\" + libid + u"\\1.0\\FLAGS", true, {u"=0"}},
      {c + u"\\TypeLib\\" + libid + u"\\1.0\\HELPDIR", true, {u"="}},
      {c + u"\\" + prog, true, {u"=client Object"}},
      {c + u"\\" + prog + u"\\CLSID", true, {u"=" + clsid}},
      {c + u"\\" + prog + u"\\CurVer", true, {u"=" + prog + u".1"}},
      {c + u"\\" + prog + u".1", true, {u"=client Object"}},
      {c + u"\\" + prog + u".1\\CLSID", true, {u"=" + clsid}},
      {c + u"\\CLSID", false, {}},
      {c + u"\\CLSID\\" + clsid, true, {u"=client Object", u"AppID=" + libid}},
      {c + u"\\CLSID\\" + clsid + u"\\ProgID", true, {u"=" + prog + u".1"}},
      {c + u"\\CLSID\\" + clsid + u"\\Programmable", true, {}},
      {c + u"\\CLSID\\" + clsid + u"\\TypeLib", true, {u"=" + libid}},
      {c + u"\\CLSID\\" + clsid + u"\\VersionIndependentProgID", true, {u"=" + prog}},
      {c + u"\\CLSID\\" + clsid + u"\\InprocServer32", true,
       {u"=" + path, u"ThreadingModel=apartment"}},
      {c + u"\\AppID", false, {}},
      {c + u"\\AppID\\" + libid, true, {u"=activex"}},
      {c + u"\\AppID\\activex.DLL", true, {u"AppID=" + libid}},
  };
  EXPECT_EQ(flatten(activexScript(u"TEST", path, true)), expected);
  expected.pop_back();
  EXPECT_EQ(flatten(activexScript(u"TEST", path, false)), expected);
  // The removal form leaves the control path out and nothing else.
  std::vector<FlatKey> removal = flatten(activexScript(u"TEST", std::nullopt, true));
  EXPECT_EQ(removal[10].values, (std::vector<std::u16string>{u""}));
  EXPECT_EQ(removal[24].values, (std::vector<std::u16string>{u"", u"ThreadingModel=apartment"}));
  EXPECT_EQ(removal[13], expected[13]);
  EXPECT_EQ(activexScript(u"TEST", std::nullopt, true).tokens().back().kind,
            ScriptToken::EndSharedToken);
}

TEST(RegistrationScripts, PluginAndProtocolScripts) {
  std::u16string plugins = u"Software\\MozillaPlugins";
  std::u16string id = plugins + u"\\@" + vendorDomain() +
                      u"/Quorvella Streaming ServicesTEST,version=1.0";
  EXPECT_EQ(utf8(vendorDomain()), "quorvella.example");
  EXPECT_EQ(flatten(pluginScript(u"TEST", u"C:\\p\\np.dll")),
            (std::vector<FlatKey>{
                {plugins, false, {}},
                {id, true, {u"Path=C:\\p\\np.dll"}},
                {id + u"\\MimeTypes", true, {}},
                {id + u"\\MimeTypes\\application/x-quorvellapluginTEST-client", true, {}},
            }));
  EXPECT_EQ(flatten(pluginScript(u"TEST", std::nullopt))[1].values,
            (std::vector<std::u16string>{u"Path"}));

  std::u16string q = u"Software\\Classes\\QUORVELLATEST";
  EXPECT_EQ(flatten(protocolScript(u"TEST", u"\"C:\\c.exe\" %1")),
            (std::vector<FlatKey>{
                {u"Software\\Classes", false, {}},
                {q, true, {u"=URL:QUORVELLATEST Protocol", u"URL Protocol="}},
                {q + u"\\DefaultIcon", true, {}},
                {q + u"\\shell", true, {}},
                {q + u"\\shell\\open", true, {}},
                {q + u"\\shell\\open\\command", true, {u"=\"C:\\c.exe\" %1"}},
            }));
  EXPECT_EQ(flatten(protocolScript(u"", std::nullopt))[1].path, u"Software\\Classes\\QUORVELLA");
}

TEST(RegistrationScripts, PreApprovalElevationAndPluginFiles) {
  EXPECT_EQ(preApprovalPath(u"INT"),
            u"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\PreApproved\\{" +
                controlClsid(u"INT") + u"}");
  std::u16string elevation = elevationPolicyKeyPath();
  EXPECT_EQ(utf8(elevation.substr(0, elevation.size() - 38)),
            "Software\\Microsoft\\Internet Explorer\\Low Rights\\ElevationPolicy\\");
  EXPECT_EQ(elevation.back(), u'}');
  EXPECT_EQ(utf8(pluginDllName(u"HEAD")), "npquorvellaHEAD.dll");
  EXPECT_EQ(utf8(pluginXptName(u"")), "npquorvella.xpt");
  EXPECT_TRUE(pluginFolderPairs(std::nullopt).empty());
  std::u16string folder = u"C:\\Users\\u\\AppData\\Roaming\\Mozilla\\Plugins";
  EXPECT_EQ(pluginFolderPairs(u"C:\\Users\\u\\AppData\\Roaming\\"),
            (std::vector<PluginFolderPair>{{folder, folder}}));
}

}  // namespace
}  // namespace quor

namespace quor {
namespace {

// What a removal keeps before it deletes: each owned tree once, by its top.
TEST(RegistrationScripts, OwnedTreePathsAreTheTopsOfTheOwnedTrees) {
  const std::u16string clsid = u"{" + controlClsid(u"TEST") + u"}";
  const std::u16string iid = u"{" + interfaceIid(u"TEST") + u"}";
  const std::u16string libid = u"{" + typeLibGuid(u"TEST") + u"}";
  const std::u16string c = u"Software\\Classes";
  EXPECT_EQ(activexScript(u"TEST", std::nullopt, true).ownedTreePaths(),
            (std::vector<std::u16string>{c + u"\\Interface\\" + iid, c + u"\\TypeLib\\" + libid,
                                         c + u"\\quorvellapluginTEST.client",
                                         c + u"\\quorvellapluginTEST.client.1",
                                         c + u"\\CLSID\\" + clsid, c + u"\\AppID\\" + libid,
                                         c + u"\\AppID\\activex.DLL"}));
  EXPECT_EQ(protocolScript(u"", std::nullopt).ownedTreePaths(),
            std::vector<std::u16string>{c + u"\\QUORVELLA"});
  EXPECT_EQ(pluginScript(u"", std::nullopt).ownedTreePaths().size(), 1u);
  EXPECT_TRUE(RegistryScript().ownedTreePaths().empty());
}

}  // namespace
}  // namespace quor
