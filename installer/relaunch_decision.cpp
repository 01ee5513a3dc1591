#include "installer/relaunch_decision.h"

#include <vector>

#include "runtime/text.h"

namespace quor {

std::u16string relaunchCommandLine(const std::u16string& executable, ArgumentMap switches) {
  switches[u"restarted"] = u"";
  std::vector<std::u16string> arguments{executable};
  for (std::u16string& argument : formatArguments(switches)) arguments.push_back(std::move(argument));
  quoteArguments(arguments);
  return joinStrings(arguments, u' ');
}

}  // namespace quor
