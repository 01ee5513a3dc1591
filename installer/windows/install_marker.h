// The install marker: a named mutex that says an installation or
// uninstallation of the group is running. Only its existence counts; it is
// never waited on. The holder closes it when the installation is done.
#pragma once

#include <string_view>

#include "win32/unique_handle.h"

namespace quor {

// The open marker, or an empty handle when another process holds it
// already, or an object of another kind holds its name (logged at WARNING).
// Any other failed creation is a SystemFailure.
win32::ScopedHandle acquireInstallMarker(std::u16string_view group);

}  // namespace quor
