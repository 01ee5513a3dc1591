#include "win32/registry_tree.h"

#include <algorithm>
#include <set>
#include <utility>

#include "runtime/failures.h"
#include "win32/portable/child_key_name.h"
#include "win32/portable/registry_paths.h"
#include "win32/registry.h"

namespace quor::win32 {

namespace {

std::vector<std::u16string> valueNames(std::int64_t key) {
  std::vector<std::u16string> names;
  for (std::uint32_t i = 0;; ++i) {
    std::optional<std::u16string> name = enumValue(key, i);
    if (!name) return names;
    names.push_back(std::move(*name));
  }
}

std::vector<std::u16string> subkeyNames(std::int64_t key) {
  std::vector<std::u16string> names;
  for (std::uint32_t i = 0;; ++i) {
    std::optional<std::u16string> name = enumKey(key, i);
    if (!name) return names;
    names.push_back(std::move(*name));
  }
}

void deleteStaleValues(std::int64_t key, const XmlNode& node) {
  std::vector<std::u16string> stale;
  for (std::u16string& name : valueNames(key)) {
    if (isXmlName(name) && !node.hasAttribute(name)) stale.push_back(std::move(name));
  }
  for (const std::u16string& name : stale) deleteValue(key, name);
}

// Text children have no key but keep their place in the numbering.
std::vector<std::pair<std::u16string, const XmlNode*>> childKeys(const XmlNode& node) {
  std::vector<std::pair<std::u16string, const XmlNode*>> keys;
  const auto& children = node.children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!children[i]->isText()) keys.emplace_back(childKeyName(i, children[i]->name()), children[i].get());
  }
  return keys;
}

void deleteStaleChildKeys(std::int64_t key,
                          const std::vector<std::pair<std::u16string, const XmlNode*>>& wanted) {
  std::set<std::u16string> keep;
  for (const auto& [name, child] : wanted) keep.insert(name);
  for (const std::u16string& name : listChildKeys(key)) {
    if (keep.count(name) == 0) deleteNodeKey(key, name);
  }
}

void readAttributes(std::int64_t key, XmlNode& node) {
  for (const std::u16string& name : valueNames(key)) {
    RegistryValue value = readValue(key, name);
    if (value.type() != kRegSz) throw FormatError(u"A registry entry did not have string type");
    if (isXmlName(name)) node.setAttribute(name, valueText(value));
  }
}

}  // namespace

void writeNode(std::int64_t key, const XmlNode& node) {
  deleteStaleValues(key, node);
  for (const XmlAttribute& attribute : node.attributes()) {
    writeValue(key, attribute.name.text(), RegistryValue(attribute.value));
  }
  auto wanted = childKeys(node);
  deleteStaleChildKeys(key, wanted);
  for (const auto& [name, child] : wanted) {
    ScopedKey childKey(createKey(key, name, kRegOptionNonVolatile, kTreeWriteAccess));
    writeNode(childKey.get(), *child);
  }
}

std::unique_ptr<XmlNode> readNode(std::u16string_view name, std::int64_t key) {
  auto node = std::make_unique<XmlNode>(name);
  readAttributes(key, *node);
  std::vector<std::pair<std::int32_t, std::unique_ptr<XmlNode>>> children;
  for (const std::u16string& subkey : listChildKeys(key)) {
    ChildKey child = *parseChildKeyName(subkey);
    ScopedKey childKey(openKey(key, subkey, kTreeReadAccess));
    children.emplace_back(child.index, readNode(child.name, childKey.get()));
  }
  std::stable_sort(children.begin(), children.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [index, child] : children) node->addChild(std::move(child));
  return node;
}

std::vector<std::u16string> listChildKeys(std::int64_t key) {
  std::vector<std::u16string> names;
  for (std::u16string& name : subkeyNames(key)) {
    if (parseChildKeyName(name)) names.push_back(std::move(name));
  }
  return names;
}

void deleteNodeKey(std::int64_t parent, const std::u16string& name) {
  if (!parseChildKeyName(name)) return;
  {
    ScopedKey key(openKey(parent, name, kTreeDeleteAccess));
    for (const std::u16string& child : listChildKeys(key.get())) deleteNodeKey(key.get(), child);
  }
  deleteKey(parent, name);
}

void deleteKeyTree(std::int64_t parent, const std::u16string& name) {
  {
    ScopedKey key(openKey(parent, name, kTreeDeleteAccess));
    for (const std::u16string& child : subkeyNames(key.get())) deleteKeyTree(key.get(), child);
  }
  deleteKey(parent, name);
}

void writeInstallRecord(std::u16string_view group, std::int64_t root, const XmlNode& node) {
  std::u16string path = productKeyPath(group) + u"\\" + std::u16string(kInstallRecordKeyNames[0]);
  ScopedKey key(createKey(root, path, kRegOptionNonVolatile, kTreeWriteAccess));
  writeNode(key.get(), node);
}

std::unique_ptr<XmlNode> readInstallRecord(std::u16string_view group, std::int64_t root) {
  ScopedKey key;
  for (std::size_t i = 0; i < kInstallRecordKeyNames.size() && !key; ++i) {
    std::u16string path = productKeyPath(group) + u"\\" + std::u16string(kInstallRecordKeyNames[i]);
    try {
      key.reset(openKey(root, path, kTreeReadAccess));
    } catch (const IoError&) {
      if (i + 1 == kInstallRecordKeyNames.size()) throw;
    }
  }
  return readNode(u"e", key.get());
}

}  // namespace quor::win32
