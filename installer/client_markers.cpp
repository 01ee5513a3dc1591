#include "installer/client_markers.h"

#include "installer/install_config.h"
#include "installer/removal_names.h"
#include "runtime/text.h"

namespace quor {

ClientMarkers::ClientMarkers(std::u16string_view group)
    : installMarker(u"QuorvellaClientUninstall" + std::u16string(group)),
      runningMarker(u"QuorvellaClientRunning" + std::u16string(group)),
      windowClass(u"QuorvellaClientMainWindow" + std::u16string(group)),
      processMarkerPrefix(u"QuorvellaClientPid" + std::u16string(group)) {}

std::u16string ClientMarkers::processMarker(std::uint32_t processId) const {
  return processMarkerPrefix + decimal(processId);
}

std::vector<std::u16string> clientProgramNames(const InstallConfig& config) {
  std::vector<std::u16string> names{config.clientExecutableName};
  names.insert(names.end(), config.extraProgramNames.begin(), config.extraProgramNames.end());
  return names;
}

bool isClientProgram(std::u16string_view imagePath, const std::vector<std::u16string>& names) {
  const std::size_t slash = imagePath.find_last_of(u"\\/");
  const std::u16string file =
      lowerCase(slash == std::u16string_view::npos ? imagePath : imagePath.substr(slash + 1));
  if (file.empty()) return false;
  for (const std::u16string& name : names) {
    if (lowerCase(name) == file) return true;
  }
  return false;
}

}  // namespace quor
