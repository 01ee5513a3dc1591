#include "win32/portable/registration_scripts.h"

#include <array>

#include "runtime/log.h"
#include "runtime/text.h"
#include "win32/portable/file_path.h"

#ifndef QUOR_VENDOR_DOMAIN
#define QUOR_VENDOR_DOMAIN "quorvella.example"
#endif

namespace quor {

namespace {

struct GroupGuids {
  std::u16string_view group;
  std::u16string_view clsid;
  std::u16string_view iid;
  std::u16string_view libid;
};

// The product's own GUIDs, fixed once; the first row is production's.
constexpr std::array<GroupGuids, 4> kGroupGuids = {{
    {u"", u"D43C0B3C-DA7E-44C3-850B-E91B942D3949", u"50C4539F-C321-4241-94BB-B94AB3D1D5F6",
     u"886AAADA-D538-4842-8C70-B98EA3520197"},
    {u"HEAD", u"7CDAC2DF-8B2E-4C63-AFEA-6489D41C22C4", u"310DB477-900A-4B2A-90C2-EA0B90E4D4BA",
     u"F8072C9D-CB12-4E62-AE1B-B11374FE0AA8"},
    {u"INT", u"8E8B7D86-9A2E-4E5A-B4AC-10DCC8AB9093", u"3DCE4704-BAC0-42F8-92C8-86A9C89C1A43",
     u"31EC96E6-C305-459B-AD44-44B2B60AAD53"},
    {u"TEST", u"668D4B4F-8CF0-4FB6-AE24-E7CDF82EB234", u"9DD6E62A-1F10-4415-8F64-6A88AC14C0F9",
     u"8762B5B8-554C-4E84-ACEA-56F390604F7F"},
}};

constexpr std::u16string_view kElevationGuid = u"73265004-1132-401E-8AFC-E5B931E4435E";
constexpr std::u16string_view kTypeLibProxyStub = u"{00020424-0000-0000-C000-000000000046}";
constexpr std::u16string_view kRegistryLog = u"regmisc";

const GroupGuids& guidsOf(std::u16string_view group) {
  for (const GroupGuids& row : kGroupGuids) {
    if (row.group == group) return row;
  }
  log(u"Unknown group: " + std::u16string(group), kLevelError, kRegistryLog);
  return kGroupGuids[0];
}

std::u16string braced(std::u16string_view guid) { return u"{" + std::u16string(guid) + u"}"; }

std::optional<std::u16string> text(std::u16string_view value) { return std::u16string(value); }

void addInterface(RegistryScript& script, const std::u16string& iid, const std::u16string& libid) {
  script.key(u"Interface").key(iid).value(u"", text(u"Iclient"));
  script.key(u"ProxyStubClsid").value(u"", text(kTypeLibProxyStub)).endOwned();
  script.key(u"ProxyStubClsid32").value(u"", text(kTypeLibProxyStub)).endOwned();
  script.key(u"TypeLib").value(u"", libid).value(u"Version", text(u"1.0")).endOwned();
  script.endOwned().endShared();
}

void addTypeLib(RegistryScript& script, std::u16string_view group, const std::u16string& libid,
                const std::optional<std::u16string>& controlPath) {
  script.key(u"TypeLib").key(libid);
  script.key(u"1.0").value(u"", u"quorvellaplugin" + std::u16string(group));
  script.key(u"0").key(u"win32").value(u"", controlPath).endOwned().endOwned();
  script.key(u"FLAGS").value(u"", text(u"0")).endOwned();
  script.key(u"HELPDIR").value(u"", text(u"")).endOwned();
  script.endOwned().endOwned().endShared();
}

void addProgIds(RegistryScript& script, const std::u16string& progId, const std::u16string& clsid) {
  script.key(progId).value(u"", text(u"client Object"));
  script.key(u"CLSID").value(u"", clsid).endOwned();
  script.key(u"CurVer").value(u"", progId + u".1").endOwned();
  script.endOwned();
  script.key(progId + u".1").value(u"", text(u"client Object"));
  script.key(u"CLSID").value(u"", clsid).endOwned();
  script.endOwned();
}

void addClass(RegistryScript& script, const std::u16string& progId, const std::u16string& clsid,
              const std::u16string& libid, const std::optional<std::u16string>& controlPath) {
  script.key(u"CLSID").key(clsid).value(u"", text(u"client Object")).value(u"AppID", libid);
  script.key(u"ProgID").value(u"", progId + u".1").endOwned();
  script.key(u"Programmable").endOwned();
  script.key(u"TypeLib").value(u"", libid).endOwned();
  script.key(u"VersionIndependentProgID").value(u"", progId).endOwned();
  script.key(u"InprocServer32").value(u"", controlPath).value(u"ThreadingModel", text(u"apartment"));
  script.endOwned().endOwned().endShared();
}

void addAppId(RegistryScript& script, const std::u16string& libid, bool withDllAppId) {
  script.key(u"AppID").key(libid).value(u"", text(u"activex")).endOwned();
  if (withDllAppId) script.key(u"activex.DLL").value(u"AppID", libid).endOwned();
  script.endShared();
}

}  // namespace

std::u16string controlClsid(std::u16string_view group) {
  return std::u16string(guidsOf(group).clsid);
}

std::u16string interfaceIid(std::u16string_view group) {
  return std::u16string(guidsOf(group).iid);
}

std::u16string typeLibGuid(std::u16string_view group) {
  return std::u16string(guidsOf(group).libid);
}

std::u16string vendorDomain() { return ascii(QUOR_VENDOR_DOMAIN); }

RegistryScript activexScript(std::u16string_view group,
                             const std::optional<std::u16string>& controlPath,
                             bool withDllAppId) {
  std::u16string clsid = braced(controlClsid(group));
  std::u16string iid = braced(interfaceIid(group));
  std::u16string libid = braced(typeLibGuid(group));
  std::u16string progId = u"quorvellaplugin" + std::u16string(group) + u".client";
  RegistryScript script;
  script.key(u"Software\\Classes");
  addInterface(script, iid, libid);
  addTypeLib(script, group, libid, controlPath);
  addProgIds(script, progId, clsid);
  addClass(script, progId, clsid, libid, controlPath);
  addAppId(script, libid, withDllAppId);
  script.endShared();
  return script;
}

RegistryScript pluginScript(std::u16string_view group,
                            const std::optional<std::u16string>& pluginPath) {
  std::u16string g(group);
  RegistryScript script;
  script.key(u"Software\\MozillaPlugins");
  script.key(u"@" + vendorDomain() + u"/Quorvella Streaming Services" + g + u",version=1.0")
      .value(u"Path", pluginPath);
  script.key(u"MimeTypes").key(u"application/x-quorvellaplugin" + g + u"-client").endOwned();
  script.endOwned().endOwned().endShared();
  return script;
}

RegistryScript protocolScript(std::u16string_view group,
                              const std::optional<std::u16string>& command) {
  std::u16string name = u"QUORVELLA" + std::u16string(group);
  RegistryScript script;
  script.key(u"Software\\Classes");
  script.key(name).value(u"", u"URL:" + name + u" Protocol").value(u"URL Protocol", text(u""));
  script.key(u"DefaultIcon").endOwned();
  script.key(u"shell").key(u"open").key(u"command").value(u"", command);
  script.endOwned().endOwned().endOwned();
  script.endOwned().endShared();
  return script;
}

std::u16string preApprovalPath(std::u16string_view group) {
  return u"Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\PreApproved\\" +
         braced(controlClsid(group));
}

std::u16string elevationPolicyKeyPath() {
  return u"Software\\Microsoft\\Internet Explorer\\Low Rights\\ElevationPolicy\\" +
         braced(kElevationGuid);
}

std::u16string pluginDllName(std::u16string_view group) {
  return u"npquorvella" + std::u16string(group) + u".dll";
}

std::u16string pluginXptName(std::u16string_view group) {
  return u"npquorvella" + std::u16string(group) + u".xpt";
}

std::vector<PluginFolderPair> pluginFolderPairs(
    const std::optional<std::u16string>& appDataFolder) {
  if (!appDataFolder) return {};
  std::u16string folder = FilePath(FilePath(FilePath(*appDataFolder), u"Mozilla"), u"Plugins").text();
  return {{folder, folder}};
}

}  // namespace quor
