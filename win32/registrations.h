// Removing the product's browser registrations (ActiveX control, Mozilla
// plug-in, URL protocol, elevation policy) and the Internet Explorer
// pre-approval. Every step is best effort: an IoError is logged and passed
// over; only failures outside that family reach the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "win32/portable/registry_script.h"

namespace quor::win32 {

// Keys below the root (paths relative to it) that the caller saw not there a
// moment ago, when it kept them for a rollback: opening or deleting one
// fails as not found, logged the same, without asking the registry again.
using KnownAbsentKeys = std::function<bool(std::u16string_view path)>;

// Deletes every key the script leaves with EndOwnedToken, leaf keys first,
// through its parent opened with DELETE only; shared keys and the root stay.
// A key that cannot be opened is logged each time a subkey of it is entered.
void runRemovalScript(const RegistryScript& script, std::int64_t root,
                      const KnownAbsentKeys& absent = {});

void removeActivexRegistration(std::u16string_view group, std::int64_t root,
                               const KnownAbsentKeys& absent = {});
void removeProtocolRegistration(std::u16string_view group, std::int64_t root,
                                const KnownAbsentKeys& absent = {});

// The logged file deletion of the removal (it logs and absorbs its own
// failures); its result is not looked at here.
using FileDeletion = std::function<void(const std::u16string& path)>;
// Below HKEY_CURRENT_USER, then the plug-in files in the user's roaming
// application-data folder (found with userToken), when there is one.
void removePluginRegistration(std::u16string_view group, std::int64_t userToken,
                              const FileDeletion& deleteFile, const KnownAbsentKeys& absent = {});

// In HKEY_LOCAL_MACHINE; a failure is logged (WARNING when adding, INFO when
// removing) and the call returns normally.
void addPreApproval(std::u16string_view group);
void removePreApproval(std::u16string_view group, const KnownAbsentKeys& absent = {});

// Below the user's root; a failure is logged at INFO under "uninst".
void removeElevationPolicy(std::int64_t root, const KnownAbsentKeys& absent = {});

}  // namespace quor::win32
