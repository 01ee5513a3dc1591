// The two layouts that decide what every log line looks like: the file
// layout (header line with number, time, level, thread and description, then
// the message, "\r\n" line ends) and the console layout (the message alone).
// Both prefix every line with the tag and origin name.
#pragma once

#include <string>
#include <string_view>

#include "runtime/log_entry.h"

namespace quor {

// "[" + tag, padded to 11, + origin, padded to 16, + "]  "; long texts push
// the rest to the right.
std::u16string logPrefix(std::u16string_view tag, std::u16string_view originName);

// Replace out's content (keeping its capacity) with the rendered record. The
// destinations add their own final line end.
void renderFileLayout(const LogEntry& record, std::u16string& out);
void renderConsoleLayout(const LogEntry& record, std::u16string& out);

std::u16string fileLayout(const LogEntry& record);
std::u16string consoleLayout(const LogEntry& record);

}  // namespace quor
