// The setup table's editable sources (resources/setup): setup.xml names the
// header values, languages with their message files, agreements as plain
// text files, shortcut name sets and extra program names. Compiling checks
// what the installer would otherwise find only at run time.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "installer/setup_table.h"

namespace quor::quorpack {

// Build settings that ${NAME} in a text is replaced by.
using Defines = std::map<std::u16string, std::u16string>;

// VENDOR_URL under the reserved .example domain.
Defines defaultDefines();

// SourceError naming the file and line of the first mistake: malformed XML,
// unknown elements or keys, a language without all messages or without its
// agreement, an undefined ${NAME}, a bad LANGID.
SetupTable compileSetupSource(const std::filesystem::path& source, const Defines& defines);

// ${NAME} replaced; SourceError at file:line for an undefined or unclosed one.
std::u16string substituteDefines(std::u16string_view text, const Defines& defines,
                                 const std::filesystem::path& file, int line);

}  // namespace quor::quorpack
