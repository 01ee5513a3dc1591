#include "installer/command_line.h"

#include <string_view>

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

namespace {

bool endsWithIgnoringCase(std::u16string_view text, std::u16string_view ending) {
  if (text.size() < ending.size()) return false;
  std::u16string_view tail = text.substr(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char16_t c = tail[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != ending[i]) return false;
  }
  return true;
}

// Deployment tools pass a log file (winget's path ends in ".log"), people a folder.
bool namesLogFile(std::u16string_view value) {
  std::size_t slash = value.find_last_of(u"\\/");
  std::u16string_view last = slash == std::u16string_view::npos ? value : value.substr(slash + 1);
  return endsWithIgnoringCase(last, u".log") || endsWithIgnoringCase(last, u".txt");
}

}  // namespace

LogSwitches chooseLogSwitches(const ArgumentMap& switches,
                              const std::optional<std::u16string>& logVariable) {
  LogSwitches chosen = logSwitches(hasSwitch(switches, u"logfile"), logVariable);
  auto logfile = switches.find(u"logfile");
  if (logfile != switches.end() && namesLogFile(logfile->second)) {
    chosen.fileName = logfile->second;
    // The relaunched copy writes into the file its starter holds open.
    chosen.keepFile = hasSwitch(switches, u"restarted");
  } else if (logfile != switches.end()) {
    std::u16string folder = logfile->second;
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    if (!folder.empty()) chosen.folder = std::move(folder);
  }
  return chosen;
}

}  // namespace quor
