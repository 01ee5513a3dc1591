#include "installer/setup_table.h"

#include <utility>

#include "formats/charsets.h"
#include "formats/xml_reader.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quor {

namespace {

// ---- reading

SetupHeader readHeader(QuorBuffer& buffer) {
  // A block of its own, so that later versions can add fields at its end.
  QuorBuffer block(buffer.readBytes(buffer.readInt()));
  SetupHeader header;
  header.group = block.readString();
  header.clientExecutableName = block.readString();
  if (block.readBoolean()) header.afterInstallArgument = block.readString();
  header.defaultLanguage = block.readString();
  header.customIcon = block.readBoolean();
  header.promptAfterUninstall = block.readBoolean();
  header.unusedFlag = block.readBoolean();
  block.readStringMap(header.properties);
  return header;
}

LanguageRecord readLanguage(QuorBuffer& buffer) {
  LanguageRecord record;
  record.code = buffer.readString();
  record.agreementName = buffer.readString();
  const std::u16string ids = buffer.readShorts(buffer.readShort());
  record.languageIds.assign(ids.begin(), ids.end());
  buffer.readStringMap(record.messages);
  return record;
}

AgreementRecord readAgreement(QuorBuffer& buffer) {
  AgreementRecord record;
  record.name = buffer.readString();
  record.id = buffer.readString();
  record.text = buffer.readString();
  return record;
}

ShortcutNameSet readShortcutNameSet(QuorBuffer& buffer) {
  ShortcutNameSet set;
  set.productName = buffer.readString();
  set.licenseName = buffer.readString();
  set.uninstallName = buffer.readString();
  return set;
}

// Counts come from outside: nothing is reserved ahead, so a damaged count
// fails at the end of data instead of allocating.
template <typename Record, typename ReadOne>
std::vector<Record> readRecords(QuorBuffer& buffer, ReadOne readOne) {
  std::vector<Record> records;
  const std::int32_t count = buffer.readInt();
  for (std::int32_t i = 0; i < count; ++i) records.push_back(readOne(buffer));
  return records;
}

// ---- writing

void writeBoolean(QuorBuffer& out, bool value) { out.writeByte(value ? 1 : 0); }

void writeMap(QuorBuffer& out, const MessageTable& map) {
  out.writeInt(static_cast<std::int32_t>(map.size()));
  for (const auto& [key, value] : map) {
    out.writeString(key);
    out.writeString(value);
  }
}

void writeHeader(QuorBuffer& out, const SetupHeader& header) {
  QuorBuffer block;
  block.writeString(header.group);
  block.writeString(header.clientExecutableName);
  writeBoolean(block, header.afterInstallArgument.has_value());
  if (header.afterInstallArgument) block.writeString(*header.afterInstallArgument);
  block.writeString(header.defaultLanguage);
  writeBoolean(block, header.customIcon);
  writeBoolean(block, header.promptAfterUninstall);
  writeBoolean(block, header.unusedFlag);
  writeMap(block, header.properties);
  const Bytes bytes = block.readAll();
  out.writeInt(static_cast<std::int32_t>(bytes.size()));
  out.write(bytes);
}

void writeLanguage(QuorBuffer& out, const LanguageRecord& record) {
  if (record.languageIds.size() > 32767) {
    throw AssertionFailure(u"Too many language ids for language " + record.code);
  }
  out.writeString(record.code);
  out.writeString(record.agreementName);
  out.writeShort(static_cast<int>(record.languageIds.size()));
  for (const std::int16_t id : record.languageIds) out.writeShort(id);
  writeMap(out, record.messages);
}

void writeStorageLookup(QuorBuffer& out, const std::optional<std::u16string>& text) {
  writeBoolean(out, text.has_value());
  if (!text) return;
  if (text->find(u'\0') != std::u16string::npos) {
    throw AssertionFailure(u"The storage lookup text holds a NUL character");
  }
  out.write(encodeUtf8(*text));
  out.writeByte(0);
}

// ---- choosing

int primaryLanguage(int languageId) { return languageId & 0x3FF; }
int subLanguage(int languageId) { return languageId >> 10; }

int matchLevel(const LanguageRecord& record, std::u16string_view defaultLanguage,
               std::int16_t candidate, std::int16_t userLanguage) {
  if (primaryLanguage(candidate) == primaryLanguage(userLanguage)) {
    if (subLanguage(candidate) == subLanguage(userLanguage)) return 3;
    return subLanguage(candidate) == 0 ? 2 : 1;
  }
  return record.code == defaultLanguage ? 0 : -1;
}

std::u16string languageIdText(std::int16_t id) {
  return decimal(id) + u" (major: " + decimal(primaryLanguage(id)) + u", minor: " +
         decimal(subLanguage(id)) + u")";
}

}  // namespace

SetupTable readSetupTable(QuorBuffer& buffer) {
  SetupTable table;
  table.header = readHeader(buffer);
  table.languages = readRecords<LanguageRecord>(buffer, readLanguage);
  table.agreements = readRecords<AgreementRecord>(buffer, readAgreement);
  if (buffer.readBoolean()) table.storageLookup = buffer.readCString();
  table.shortcutNameSets = readRecords<ShortcutNameSet>(buffer, readShortcutNameSet);
  table.extraProgramNames =
      readRecords<std::u16string>(buffer, [](QuorBuffer& b) { return b.readString(); });
  return table;
}

void writeSetupTable(QuorBuffer& out, const SetupTable& table) {
  writeHeader(out, table.header);
  out.writeInt(static_cast<std::int32_t>(table.languages.size()));
  for (const LanguageRecord& record : table.languages) writeLanguage(out, record);
  out.writeInt(static_cast<std::int32_t>(table.agreements.size()));
  for (const AgreementRecord& record : table.agreements) {
    out.writeString(record.name);
    out.writeString(record.id);
    out.writeString(record.text);
  }
  writeStorageLookup(out, table.storageLookup);
  out.writeInt(static_cast<std::int32_t>(table.shortcutNameSets.size()));
  for (const ShortcutNameSet& set : table.shortcutNameSets) {
    out.writeString(set.productName);
    out.writeString(set.licenseName);
    out.writeString(set.uninstallName);
  }
  out.writeInt(static_cast<std::int32_t>(table.extraProgramNames.size()));
  for (const std::u16string& name : table.extraProgramNames) out.writeString(name);
}

std::optional<LanguageChoice> chooseLanguage(const std::vector<LanguageRecord>& languages,
                                             std::u16string_view defaultLanguage,
                                             std::int16_t userLanguage) {
  std::optional<LanguageChoice> chosen;
  int best = -2;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    for (const std::int16_t candidate : languages[i].languageIds) {
      const int level = matchLevel(languages[i], defaultLanguage, candidate, userLanguage);
      if (level > best) {
        best = level;
        chosen = LanguageChoice{i, candidate, level};
      }
    }
  }
  return chosen;
}

std::u16string languageChoiceText(std::int16_t userLanguage, const LanguageChoice& choice,
                                  const LanguageRecord& chosen) {
  return u"System has language " + languageIdText(userLanguage) +
         u". Best language match was " + languageIdText(choice.languageId) +
         u" with internal name " + chosen.code + u" and eula internal name " +
         chosen.agreementName + u". Match level was " + decimal(choice.level) + u".";
}

InstallConfig configFromTable(SetupTable table, std::int16_t userLanguage, bool silent) {
  InstallConfig config;
  config.silent = silent;
  SetupHeader& header = table.header;
  config.group = std::move(header.group);
  config.clientExecutableName = std::move(header.clientExecutableName);
  config.afterInstallArgument = std::move(header.afterInstallArgument);
  config.customIcon = header.customIcon;
  config.promptAfterUninstall = header.promptAfterUninstall;
  config.properties = std::move(header.properties);

  const std::optional<LanguageChoice> choice =
      chooseLanguage(table.languages, header.defaultLanguage, userLanguage);
  // A table whose records list no LANGID offers no language either.
  if (!choice) throw FormatError(u"Found no language for language num " + decimal(userLanguage));
  LanguageRecord& chosen = table.languages[choice->index];
  log(languageChoiceText(userLanguage, *choice, chosen));
  config.languageCode = chosen.code;
  config.messages = std::move(chosen.messages);

  // The texts are large: each moves into the map, only the default one is copied.
  std::optional<std::size_t> defaultIndex;
  for (std::size_t i = 0; i < table.agreements.size(); ++i) {
    if (table.agreements[i].name == chosen.agreementName) defaultIndex = i;
  }
  if (!defaultIndex) throw FormatError(u"No eula found");
  AgreementRecord& defaultRecord = table.agreements[*defaultIndex];
  config.defaultAgreement = makeEula(config, defaultRecord.id, defaultRecord.text);
  for (AgreementRecord& record : table.agreements) {
    config.agreements.insert_or_assign(std::move(record.id), std::move(record.text));
  }

  if (table.storageLookup) {
    config.storageLookupConfiguration = parseXmlString(*table.storageLookup);
  }
  config.shortcutNameSets = std::move(table.shortcutNameSets);
  config.extraProgramNames = std::move(table.extraProgramNames);
  return config;
}

InstallConfig decodeInstallConfig(QuorBuffer& buffer, std::int16_t userLanguage, bool silent) {
  SetupTable table = readSetupTable(buffer);
  // The embedded table ends with its last record: bytes after it mean a
  // damaged count that happened to read.
  if (!buffer.isEmpty()) {
    throw FormatError(u"Damaged setup table: " + decimal(buffer.size()) +
                      u" bytes after its last record");
  }
  return configFromTable(std::move(table), userLanguage, silent);
}

}  // namespace quor
