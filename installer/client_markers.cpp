#include "installer/client_markers.h"

#include <algorithm>

#include "installer/install_config.h"
#include "runtime/text.h"

namespace quor {

namespace {

// A name of one segment: no other folder can be reached through it.
bool isPlainFileName(std::u16string_view name) {
  const FilePath parsed(name);
  return parsed.prefix().empty() && parsed.segments().size() == 1 &&
         parsed.segments().front() != u"..";
}

}  // namespace

ClientMarkers::ClientMarkers(std::u16string_view group)
    : installMarker(u"QuorvellaClientUninstall" + std::u16string(group)),
      runningMarker(u"QuorvellaClientRunning" + std::u16string(group)),
      windowClass(u"QuorvellaClientMainWindow" + std::u16string(group)),
      processMarkerPrefix(u"QuorvellaClientPid" + std::u16string(group)) {}

std::u16string ClientMarkers::processMarker(std::uint32_t processId) const {
  return processMarkerPrefix + decimal(processId);
}

std::vector<std::u16string> clientImages(const InstallConfig& config,
                                         const std::vector<FilePath>& folders) {
  std::vector<std::u16string> names{config.clientExecutableName};
  names.insert(names.end(), config.extraProgramNames.begin(), config.extraProgramNames.end());
  std::vector<FilePath> images;
  for (const FilePath& folder : folders) {
    for (const std::u16string& name : names) {
      const FilePath image(folder, name);
      if (isPlainFileName(name) && std::find(images.begin(), images.end(), image) == images.end()) {
        images.push_back(image);
      }
    }
  }
  std::vector<std::u16string> texts;
  for (const FilePath& image : images) texts.push_back(image.text());
  return texts;
}

}  // namespace quor
