#include "runtime/log_levels.h"

#include "runtime/text.h"

namespace quor {

std::u16string_view knownLevelName(int level) {
  switch (levelBase(level)) {
    case kLevelError: return u"ERROR";
    case kLevelWarning: return u"WARNING";
    case kLevelProblem: return u"PROBLEM";
    case kLevelInfo: return u"INFO";
    case kLevelDebug: return u"DEBUG";
    case kLevelUnimportant: return u"UNIMPORTANT";
    default: return {};
  }
}

std::u16string levelName(int level) {
  const std::u16string_view known = knownLevelName(level);
  if (!known.empty()) return std::u16string(known);
  return u"UNDEFINED(" + decimal(level) + u")";
}

}  // namespace quor
