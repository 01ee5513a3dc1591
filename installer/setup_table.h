// The setup table: the embedded record of group, names, languages with their
// messages, agreements and shortcut names, decoded field by field from a
// QuorBuffer (and written by the same layout for quorpack and tests); the
// choice of the user's language; and the InstallConfig built from both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/quor_buffer.h"
#include "installer/install_config.h"

namespace quor {

// The header block, a length-prefixed buffer of its own; bytes after the
// fields are ignored.
struct SetupHeader {
  std::u16string group;
  std::u16string clientExecutableName;
  std::optional<std::u16string> afterInstallArgument;
  std::u16string defaultLanguage;
  bool customIcon = false;
  bool promptAfterUninstall = false;
  bool unusedFlag = false;  // carried, never acted on
  StringMap properties;

  friend bool operator==(const SetupHeader&, const SetupHeader&) = default;
};

struct LanguageRecord {
  std::u16string code;
  // The agreement shown for this language (Danish uses "en").
  std::u16string agreementName;
  // Windows LANGIDs: primary language in the low 10 bits, sublanguage above.
  std::vector<std::int16_t> languageIds;
  MessageTable messages;

  friend bool operator==(const LanguageRecord&, const LanguageRecord&) = default;
};

struct AgreementRecord {
  std::u16string name;
  std::u16string id;  // version "." name, e.g. "1004130.en"
  std::u16string text;  // RTF

  friend bool operator==(const AgreementRecord&, const AgreementRecord&) = default;
};

struct SetupTable {
  SetupHeader header;
  std::vector<LanguageRecord> languages;
  std::vector<AgreementRecord> agreements;
  // An XML document for the browser-storage lookup.
  std::optional<std::u16string> storageLookup;
  std::vector<ShortcutNameSet> shortcutNameSets;
  std::vector<std::u16string> extraProgramNames;

  friend bool operator==(const SetupTable&, const SetupTable&) = default;
};

// Reads one table from the buffer's front; bytes after it stay unread.
// EndOfDataError when the table is cut short or a length is damaged.
SetupTable readSetupTable(QuorBuffer& buffer);
// Appends the table in the layout readSetupTable reads. AssertionFailure
// for what the layout cannot carry (more than 32767 LANGIDs in a record, a
// NUL in the storage lookup text).
void writeSetupTable(QuorBuffer& out, const SetupTable& table);

struct LanguageChoice {
  std::size_t index;         // into the language records
  std::int16_t languageId;   // the LANGID that matched
  int level;                 // 3 exact, 2 neutral, 1 primary only, 0 default, -1 none
};

// The best record for the user's LANGID; ties keep the earlier record, and
// with no match at all the first record that has a LANGID is taken. None only
// when no record lists a LANGID.
std::optional<LanguageChoice> chooseLanguage(const std::vector<LanguageRecord>& languages,
                                             std::u16string_view defaultLanguage,
                                             std::int16_t userLanguage);

// The INFO line that reports the choice.
std::u16string languageChoiceText(std::int16_t userLanguage, const LanguageChoice& choice,
                                  const LanguageRecord& chosen);

// Everything but the installation folder: chooses the language (logging the
// choice), collects the agreements and parses the storage lookup document.
// FormatError "Found no language for language num " + LANGID, or
// "No eula found" when no agreement carries the chosen language's name.
InstallConfig configFromTable(SetupTable table, std::int16_t userLanguage, bool silent);

// readSetupTable, then configFromTable; a FormatError when bytes follow the
// table (the buffer holds exactly one table).
InstallConfig decodeInstallConfig(QuorBuffer& buffer, std::int16_t userLanguage, bool silent);

}  // namespace quor
