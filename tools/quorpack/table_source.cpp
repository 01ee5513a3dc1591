#include "tools/quorpack/table_source.h"

#include <set>
#include <tuple>

#include "formats/charsets.h"
#include "formats/quor_buffer.h"
#include "formats/xml_reader.h"
#include "runtime/failures.h"
#include "tools/quorpack/files.h"
#include "tools/quorpack/rtf.h"
#include "tools/quorpack/source_error.h"

namespace quor::quorpack {

namespace {

namespace fs = std::filesystem;

std::u16string fromPath(const fs::path& path) { return decodeUtf8(path.string()); }

int lineOf(const XmlNode& node) { return node.position() ? node.position()->line() : 0; }

// A parsed source file: the reader knows no file names, so its locations are
// rewritten to name the file.
struct SourceDocument {
  fs::path file;
  std::unique_ptr<XmlNode> root;

  [[noreturn]] void fail(const XmlNode& node, const std::u16string& message) const {
    raiseSourceError(file, lineOf(node), message);
  }
  const std::u16string& require(const XmlNode& node, std::u16string_view attribute) const {
    const std::u16string* value = node.findAttribute(attribute);
    if (value == nullptr) {
      fail(node, u"<" + node.name() + u"> needs the attribute " + std::u16string(attribute));
    }
    return *value;
  }
  bool flag(const XmlNode& node, std::u16string_view attribute) const {
    const std::u16string value = node.getAttribute(attribute, u"false");
    if (value != u"true" && value != u"false") {
      fail(node, std::u16string(attribute) + u" must be true or false, not " + value);
    }
    return value == u"true";
  }
  // Element children in order; text other than blanks is a mistake.
  std::vector<const XmlNode*> elements(const XmlNode& node) const {
    std::vector<const XmlNode*> out;
    for (const auto& child : node.children()) {
      const std::u16string* text = child->getText();
      if (text == nullptr) {
        out.push_back(child.get());
      } else if (text->find_first_not_of(u" \t\r\n") != std::u16string::npos) {
        fail(*child, u"unexpected text in <" + node.name() + u">");
      }
    }
    return out;
  }
  fs::path resolve(const XmlNode& node, std::u16string_view attribute) const {
    return file.parent_path() / fs::path(encodeUtf8String(require(node, attribute)));
  }
};

SourceDocument readDocument(const fs::path& file, std::u16string_view rootName) {
  QuorBuffer bytes(readFileBytes(file));
  SourceDocument document{file, nullptr};
  try {
    document.root = parseXml(bytes);
  } catch (const FormatError& failure) {
    std::u16string text = failure.text();
    const std::u16string unnamed = TextPosition::unspecifiedStart()->source();
    for (std::size_t at; (at = text.find(unnamed)) != std::u16string::npos;) {
      text.replace(at, unnamed.size(), fromPath(file));
    }
    throw SourceError(encodeUtf8String(text));
  }
  if (!rootName.empty() && document.root->name() != rootName) {
    document.fail(*document.root, u"the root element must be <" + std::u16string(rootName) +
                                      u">, not <" + document.root->name() + u">");
  }
  return document;
}

std::int16_t parseLanguageId(const SourceDocument& source, const XmlNode& node,
                             std::u16string_view token) {
  std::uint32_t value = 0;
  bool valid = !token.empty() && token.size() <= 4;
  for (const char16_t c : token) {
    const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                      : c >= u'a' && c <= u'f' ? c - u'a' + 10
                      : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                               : -1;
    if (digit < 0) valid = false;
    value = value * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
  }
  if (!valid) {
    source.fail(node, u"a LANGID is one to four hexadecimal digits, not \"" +
                          std::u16string(token) + u"\"");
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::vector<std::int16_t> parseLanguageIds(const SourceDocument& source, const XmlNode& node) {
  std::vector<std::int16_t> ids;
  const std::u16string& text = source.require(node, u"langids");
  std::size_t start = 0;
  while ((start = text.find_first_not_of(u' ', start)) != std::u16string::npos) {
    const std::size_t end = std::min(text.find(u' ', start), text.size());
    ids.push_back(parseLanguageId(source, node, std::u16string_view(text).substr(start, end - start)));
    start = end;
  }
  if (ids.empty()) source.fail(node, u"a language needs at least one LANGID");
  return ids;
}

MessageTable readMessages(const fs::path& file, std::u16string_view code,
                          const Defines& defines) {
  const SourceDocument source = readDocument(file, u"messages");
  if (source.require(*source.root, u"language") != code) {
    source.fail(*source.root, u"these messages are for language " +
                                  source.root->getAttribute(u"language") + u", not " +
                                  std::u16string(code));
  }
  const std::set<std::u16string_view> known(std::begin(message_key::kAll),
                                            std::end(message_key::kAll));
  MessageTable messages;
  for (const XmlNode* node : source.elements(*source.root)) {
    if (node->name() != u"message") source.fail(*node, u"unknown element <" + node->name() + u">");
    const std::u16string& key = source.require(*node, u"key");
    if (!known.contains(key)) source.fail(*node, u"unknown message key " + key);
    const std::u16string text =
        substituteDefines(source.require(*node, u"text"), defines, file, lineOf(*node));
    if (!messages.emplace(key, text).second) source.fail(*node, u"message " + key + u" given twice");
  }
  std::u16string missing;
  for (const std::u16string_view key : message_key::kAll) {
    if (!messages.contains(key)) missing += (missing.empty() ? u"" : u", ") + std::u16string(key);
  }
  if (!missing.empty()) source.fail(*source.root, u"missing messages: " + missing);
  return messages;
}

std::u16string readAgreementText(const SourceDocument& source, const XmlNode& node,
                                 const Defines& defines) {
  const fs::path file = source.resolve(node, u"text");
  const Bytes bytes = readFileBytes(file);
  std::u16string text = decodeUtf8(bytes);
  if (text.starts_with(u"\uFEFF")) text.erase(0, 1);
  if (text.find(u'\uFFFD') != std::u16string::npos) {
    raiseSourceError(file, 0, u"the agreement text is not valid UTF-8");
  }
  RtfFont font;
  if (const std::u16string* name = node.findAttribute(u"font")) font.name = *name;
  if (const std::u16string* charset = node.findAttribute(u"charset")) {
    font.charset = 0;
    for (const char16_t c : *charset) {
      if (c < u'0' || c > u'9' || font.charset > 255) source.fail(node, u"charset must be 0 to 255");
      font.charset = font.charset * 10 + (c - u'0');
    }
    if (charset->empty() || font.charset > 255) source.fail(node, u"charset must be 0 to 255");
  }
  // Defines are replaced per line, so that a mistake names its line.
  std::u16string substituted;
  int line = 1;
  for (std::size_t start = 0; start <= text.size(); ++line) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    substituted += substituteDefines(std::u16string_view(text).substr(start, end - start), defines,
                                     file, line);
    if (end < text.size()) substituted += u'\n';
    start = end + 1;
  }
  return plainTextToRtf(substituted, font);
}

// What compiling collects before checking references between elements.
struct Collected {
  SetupTable table;
  std::vector<const XmlNode*> languageNodes;
  // Sets taken from a language's messages: the node, the code, the set's index.
  std::vector<std::tuple<const XmlNode*, std::u16string, std::size_t>> shortcutLanguages;
};

void readHeaderAttributes(const SourceDocument& source, SetupHeader& header,
                          const Defines& defines) {
  const XmlNode& root = *source.root;
  const int line = lineOf(root);
  header.group = substituteDefines(root.getAttribute(u"group"), defines, source.file, line);
  header.clientExecutableName =
      substituteDefines(source.require(root, u"client"), defines, source.file, line);
  if (const std::u16string* argument = root.findAttribute(u"afterInstall")) {
    header.afterInstallArgument = substituteDefines(*argument, defines, source.file, line);
  }
  header.defaultLanguage = source.require(root, u"defaultLanguage");
  header.customIcon = source.flag(root, u"customIcon");
  header.promptAfterUninstall = source.flag(root, u"promptAfterUninstall");
  header.unusedFlag = source.flag(root, u"unusedFlag");
}

void readElement(const SourceDocument& source, const XmlNode& node, const Defines& defines,
                 Collected& out) {
  SetupTable& table = out.table;
  const std::u16string& name = node.name();
  const int line = lineOf(node);
  if (name == u"property") {
    const std::u16string& key = source.require(node, u"name");
    if (!table.header.properties
             .emplace(key, substituteDefines(source.require(node, u"value"), defines, source.file, line))
             .second) {
      source.fail(node, u"property " + key + u" given twice");
    }
  } else if (name == u"language") {
    LanguageRecord record;
    record.code = source.require(node, u"code");
    record.agreementName = source.require(node, u"agreement");
    record.languageIds = parseLanguageIds(source, node);
    record.messages = readMessages(source.resolve(node, u"messages"), record.code, defines);
    for (const LanguageRecord& earlier : table.languages) {
      if (earlier.code == record.code) source.fail(node, u"language " + record.code + u" given twice");
    }
    table.languages.push_back(std::move(record));
    out.languageNodes.push_back(&node);
  } else if (name == u"agreement") {
    AgreementRecord record;
    record.name = source.require(node, u"name");
    record.id = source.require(node, u"id");
    record.text = readAgreementText(source, node, defines);
    table.agreements.push_back(std::move(record));
  } else if (name == u"shortcuts") {
    ShortcutNameSet set;
    if (const std::u16string* language = node.findAttribute(u"language")) {
      out.shortcutLanguages.emplace_back(&node, *language, table.shortcutNameSets.size());
    } else {
      set.productName = substituteDefines(source.require(node, u"product"), defines, source.file, line);
      set.licenseName = substituteDefines(source.require(node, u"license"), defines, source.file, line);
      set.uninstallName =
          substituteDefines(source.require(node, u"uninstall"), defines, source.file, line);
    }
    table.shortcutNameSets.push_back(std::move(set));
  } else if (name == u"extraProgram") {
    table.extraProgramNames.push_back(source.require(node, u"name"));
  } else if (name == u"storageLookup") {
    if (table.storageLookup) source.fail(node, u"only one <storageLookup> is allowed");
    const fs::path file = source.resolve(node, u"file");
    readDocument(file, {});  // checked here, carried as text
    table.storageLookup = decodeUtf8(readFileBytes(file));
    if (table.storageLookup->find(u'\0') != std::u16string::npos) {
      raiseSourceError(file, 0, u"the document must not contain NUL characters");
    }
  } else {
    source.fail(node, u"unknown element <" + name + u">");
  }
}

const LanguageRecord* findLanguage(const SetupTable& table, std::u16string_view code) {
  for (const LanguageRecord& record : table.languages) {
    if (record.code == code) return &record;
  }
  return nullptr;
}

void checkReferences(const SourceDocument& source, Collected& collected) {
  SetupTable& table = collected.table;
  if (table.languages.empty()) source.fail(*source.root, u"the table needs at least one <language>");
  if (findLanguage(table, table.header.defaultLanguage) == nullptr) {
    source.fail(*source.root, u"the default language " + table.header.defaultLanguage +
                                  u" has no <language>");
  }
  for (std::size_t i = 0; i < table.languages.size(); ++i) {
    const std::u16string& wanted = table.languages[i].agreementName;
    bool found = false;
    for (const AgreementRecord& agreement : table.agreements) found |= agreement.name == wanted;
    if (!found) source.fail(*collected.languageNodes[i], u"no <agreement> is named " + wanted);
  }
  for (const auto& [node, code, index] : collected.shortcutLanguages) {
    ShortcutNameSet& set = table.shortcutNameSets[index];
    const LanguageRecord* language = findLanguage(table, code);
    if (language == nullptr) source.fail(*node, u"no <language> has the code " + code);
    set.productName = language->messages.at(std::u16string(message_key::ProductName));
    set.licenseName = language->messages.at(std::u16string(message_key::StartMenuLicense));
    set.uninstallName = language->messages.at(std::u16string(message_key::StartMenuUninstall));
  }
}

}  // namespace

Defines defaultDefines() { return {{u"VENDOR_URL", u"https://www.quorvella.example/"}}; }

std::u16string substituteDefines(std::u16string_view text, const Defines& defines,
                                 const fs::path& file, int line) {
  std::u16string out;
  std::size_t at = 0;
  for (std::size_t open; (open = text.find(u"${", at)) != std::u16string_view::npos;) {
    const std::size_t close = text.find(u'}', open);
    if (close == std::u16string_view::npos) raiseSourceError(file, line, u"unclosed ${");
    const std::u16string name(text.substr(open + 2, close - open - 2));
    const auto found = defines.find(name);
    if (found == defines.end()) {
      raiseSourceError(file, line, u"undefined setting ${" + name + u"} (quorpack define " + name +
                                       u"=...)");
    }
    out.append(text.substr(at, open - at));
    out += found->second;
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

SetupTable compileSetupSource(const fs::path& sourceFile, const Defines& defines) {
  const SourceDocument source = readDocument(sourceFile, u"setup");
  Collected collected;
  readHeaderAttributes(source, collected.table.header, defines);
  for (const XmlNode* node : source.elements(*source.root)) {
    readElement(source, *node, defines, collected);
  }
  checkReferences(source, collected);
  return std::move(collected.table);
}

}  // namespace quor::quorpack
