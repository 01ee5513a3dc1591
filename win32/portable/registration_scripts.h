// The product's browser registrations as data: the GUIDs of each product
// group, the ActiveX, Mozilla plug-in and URL protocol scripts, the
// pre-approval and elevation-policy key names and the plug-in files.
// Every name that carries the product word ends in the group.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32/portable/registry_script.h"

namespace quor {

// Upper case, without braces. A group outside the table ("", "HEAD", "INT",
// "TEST") gets the production GUID after "Unknown group: " + group is logged
// at ERROR, once per lookup.
std::u16string controlClsid(std::u16string_view group);
std::u16string interfaceIid(std::u16string_view group);
// Also the AppID.
std::u16string typeLibGuid(std::u16string_view group);

// The Mozilla plug-in id's domain: a build setting (QUOR_VENDOR_DOMAIN).
std::u16string vendorDomain();

// Under the root; a parameter left absent builds the removal form. The
// "activex.DLL" AppID entry is included only with withDllAppId.
RegistryScript activexScript(std::u16string_view group,
                             const std::optional<std::u16string>& controlPath,
                             bool withDllAppId);
RegistryScript pluginScript(std::u16string_view group,
                            const std::optional<std::u16string>& pluginPath);
RegistryScript protocolScript(std::u16string_view group,
                              const std::optional<std::u16string>& command);

// Below HKEY_LOCAL_MACHINE; the key's presence is the approval.
std::u16string preApprovalPath(std::u16string_view group);
// Below the user's root: the product's elevation GUID in braces as a subkey
// of ElevationPolicy, the only place Internet Explorer reads a policy from.
std::u16string elevationPolicyKeyPath();

// "npquorvella" + group + ".dll" and ".xpt".
std::u16string pluginDllName(std::u16string_view group);
std::u16string pluginXptName(std::u16string_view group);
// (folder of the .dll, folder of the .xpt): one pair below the roaming
// application-data folder, none when that folder is unknown.
using PluginFolderPair = std::pair<std::u16string, std::u16string>;
std::vector<PluginFolderPair> pluginFolderPairs(
    const std::optional<std::u16string>& appDataFolder);

}  // namespace quor
