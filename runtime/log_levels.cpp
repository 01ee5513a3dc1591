#include "runtime/log_levels.h"

#include "runtime/text.h"

namespace quor {

std::u16string levelName(int level) {
  switch (levelBase(level)) {
    case kLevelError: return u"ERROR";
    case kLevelWarning: return u"WARNING";
    case kLevelProblem: return u"PROBLEM";
    case kLevelInfo: return u"INFO";
    case kLevelDebug: return u"DEBUG";
    case kLevelUnimportant: return u"UNIMPORTANT";
    default: return u"UNDEFINED(" + decimal(level) + u")";
  }
}

}  // namespace quor
