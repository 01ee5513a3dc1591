#include "installer/command_line.h"

namespace quor {

ArgumentMap parseArguments(const std::vector<std::u16string>& arguments) {
  ArgumentMap switches;
  for (const std::u16string& argument : arguments) {
    if (argument.empty() || argument[0] != u'-') continue;
    std::size_t colon = argument.find(u':');
    if (colon == std::u16string::npos) {
      switches[argument.substr(1)] = u"";
    } else {
      switches[argument.substr(1, colon - 1)] = argument.substr(colon + 1);
    }
  }
  return switches;
}

std::vector<std::u16string> formatArguments(const ArgumentMap& switches) {
  std::vector<std::u16string> arguments;
  arguments.reserve(switches.size());
  for (const auto& [key, value] : switches) {
    arguments.push_back(value.empty() ? u"-" + key : u"-" + key + u":" + value);
  }
  return arguments;
}

LogSwitches chooseLogSwitches(const ArgumentMap& switches,
                              const std::optional<std::u16string>& logVariable) {
  LogSwitches chosen = logSwitches(hasSwitch(switches, u"logfile"), logVariable);
  auto logfile = switches.find(u"logfile");
  if (logfile != switches.end()) {
    std::u16string folder = logfile->second;
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    if (!folder.empty()) chosen.folder = std::move(folder);
  }
  return chosen;
}

}  // namespace quor
