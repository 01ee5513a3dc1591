// Log levels: plain integers whose low seven bits pick the name shown; the
// bits above (128, 4096) mark a report's source and change no output.
#pragma once

#include <string>
#include <string_view>

namespace quor {

inline constexpr int kLevelError = 5;
inline constexpr int kLevelWarning = 10;
inline constexpr int kLevelProblem = 12;
inline constexpr int kLevelInfo = 15;
inline constexpr int kLevelDebug = 20;
inline constexpr int kLevelUnimportant = 100;
// WARNING with bit 128: file-log write failures and settings-attribute reports.
inline constexpr int kLevelWarningFlagged = 138;

// The bits that select the name and the console routing.
inline constexpr int levelBase(int level) { return level & 127; }

// "ERROR", "WARNING", ... for the known low seven bits, otherwise empty;
// a view of a constant, for writers that must not build a text per record.
std::u16string_view knownLevelName(int level);
// The known name, otherwise "UNDEFINED(" + the whole level in decimal + ")".
std::u16string levelName(int level);

}  // namespace quor
