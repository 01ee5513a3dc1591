// The process-wide diagnostic log: entry points that every area calls with a
// message, a level and a tag. Silent until configured; they never raise
// except when a destination's write does.
#pragma once

#include <string_view>

#include "runtime/log_levels.h"
#include "runtime/log_message.h"

namespace quor {

void log(LogMessage message, int level = kLevelInfo, std::u16string_view tag = {});
void logDetail(LogMessage message, std::u16string_view description, int level,
               std::u16string_view tag);
// Under the tag "throwable".
void logThrowable(LogMessage message, std::u16string_view description, int level);

}  // namespace quor
