#include "installer/removal_names.h"

#include "formats/attribute_getters.h"
#include "installer/module_key.h"
#include "formats/unicode_tables.h"
#include "runtime/text.h"

namespace quor {

namespace {

struct NamePattern {
  std::u16string_view prefix;
  std::u16string_view suffix;
};

constexpr NamePattern kRemovalPatterns[] = {
    {u"tmp-", u""},
    {u"eula", u".rtf"},
    {u"hs_err", u".log"},
    {u"quo", u".tmp"},
};

bool matches(std::u16string_view lower, const NamePattern& pattern) {
  // "quo.tmp" has a prefix and a suffix that overlap; it still counts.
  return lower.starts_with(pattern.prefix) && lower.ends_with(pattern.suffix);
}

}  // namespace

std::u16string lowerCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& unit : out) unit = static_cast<char16_t>(toLowerCase(unit));
  return out;
}

bool sameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char16_t unit) { return static_cast<char16_t>(toLowerCase(unit)); };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool matchesRemovalPattern(std::u16string_view name) {
  const std::u16string lower = lowerCase(name);
  for (const NamePattern& pattern : kRemovalPatterns) {
    if (matches(lower, pattern)) return true;
  }
  return false;
}

std::u16string keptFolderName(std::u16string_view folderName, int attempt) {
  std::u16string name = std::u16string(folderName) + u".kept";
  if (attempt > 1) name += decimal(attempt);
  return name;
}

bool isKeptFolderName(std::u16string_view name) {
  const std::u16string lower = lowerCase(name);
  const std::size_t at = lower.rfind(u".kept");
  if (at == std::u16string::npos || at == 0) return false;
  const std::u16string_view number = std::u16string_view(lower).substr(at + 5);
  return number.find_first_not_of(u"0123456789") == std::u16string_view::npos;
}

bool isKeptFolderNameOf(std::u16string_view name, std::u16string_view folderName) {
  const std::u16string lower = lowerCase(name);
  const std::u16string base = lowerCase(folderName) + u".kept";
  if (!lower.starts_with(base)) return false;
  const std::u16string_view number = std::u16string_view(lower).substr(base.size());
  return number.find_first_not_of(u"0123456789") == std::u16string_view::npos &&
         !number.starts_with(u"0") && number != u"1";
}

std::u16string keptCopyName(int number, std::u16string_view name) {
  std::u16string digits = decimal(number);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), u'0');
  return digits + u"-" + std::u16string(name);
}

bool isKeptCopyName(std::u16string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= u'0' && name[digits] <= u'9') ++digits;
  return digits >= 4 && digits + 1 < name.size() && name[digits] == u'-';
}

bool looksLikeKeptFolder(const std::vector<std::u16string>& names) {
  bool marked = false;
  for (const std::u16string& name : names) {
    if (lowerCase(name) == kKeptFolderMarkerName) {
      marked = true;
    } else if (!isKeptCopyName(name)) {
      return false;
    }
  }
  return marked;
}

std::u16string keptMarkerText(std::u16string_view token) {
  return u"Quorvella: the old installation kept until the new one is complete\r\n" +
         std::u16string(token) + u"\r\n";
}

bool keptMarkerHolds(std::u16string_view markerText, std::u16string_view token) {
  return !token.empty() && markerText == keptMarkerText(token);
}

bool isMovedAsideCopyName(std::u16string_view name) {
  return matches(lowerCase(name), {u"quo", u".tmp"});
}

bool isProgramFolderName(std::u16string_view name) {
  return lowerCase(name).starts_with(u"quorprogram-");
}

namespace {

struct FixedName {
  std::u16string_view name;  // the client's ends in the group
  bool productNamed;         // carries the product's name
};

constexpr FixedName kFixedNames[] = {
    {u"custom.ico", false},
    {u"custom-error.ico", false},
    {u"quorlauncher-global.txt", true},
    {u"quorlauncher-local.txt", true},
    {u"setup.cfg", false},
    {u"install.xml", false},
    {u"clientinfo.dat", false},
    {u"uninst.exe", false},
    {u"gc.log", false},
    {u"QuorvellaClient", true},
    {u"cache.xml", false},
};

std::u16string fixedName(const FixedName& fixed, std::u16string_view group) {
  std::u16string name(fixed.name);
  if (fixed.name == u"QuorvellaClient") name += std::u16string(group) + u".exe";
  return name;
}

void addOnce(std::vector<std::u16string>& names, const std::u16string& name) {
  const std::u16string lower = lowerCase(name);
  for (const std::u16string& present : names) {
    if (lowerCase(present) == lower) return;
  }
  names.push_back(name);
}

}  // namespace

std::vector<std::u16string> fixedFileNames(std::u16string_view group) {
  std::vector<std::u16string> names;
  for (const FixedName& fixed : kFixedNames) names.push_back(fixedName(fixed, group));
  return names;
}

std::vector<std::u16string> sharedFolderNames(std::u16string_view group,
                                              const std::vector<std::u16string>& payloadNames,
                                              const std::vector<std::u16string>& extraProgramNames) {
  std::vector<std::u16string> names;
  for (const FixedName& fixed : kFixedNames) {
    if (fixed.productNamed) addOnce(names, fixedName(fixed, group));
  }
  addOnce(names, u"eula.rtf");
  for (const std::u16string& name : payloadNames) addOnce(names, name);
  for (const std::u16string& name : extraProgramNames) addOnce(names, name);
  return names;
}

std::vector<std::u16string> productModules(const std::vector<std::u16string>& payloadNames) {
  std::vector<std::u16string> modules;
  for (const ModuleKey& key : moduleKeysOf(payloadNames)) addOnce(modules, key.module);
  return modules;
}

std::vector<std::u16string> programContentNames(std::u16string_view text) {
  std::u16string withoutCr;
  withoutCr.reserve(text.size());
  for (char16_t unit : text) {
    if (unit != u'\r') withoutCr.push_back(unit);
  }
  std::vector<std::u16string> lines = splitString(withoutCr, u'\n', false);
  std::vector<std::u16string> names;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    names.push_back(splitString(lines[i], u',', true).front());
  }
  return names;
}

std::vector<std::u16string> moduleFileNames(const XmlNode& description) {
  std::vector<std::u16string> names;
  for (const XmlNode* file : description.childrenNamed(u"file")) {
    if (getBooleanKey(file, u"launcher3only", false)) continue;
    if (const std::u16string* name = file->findAttribute(u"name")) names.push_back(*name);
  }
  return names;
}

}  // namespace quor
