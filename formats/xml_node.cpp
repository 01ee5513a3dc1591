#include "formats/xml_node.h"

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "formats/unicode_tables.h"
#include "formats/xml_writer.h"
#include "runtime/assertions.h"
#include "runtime/failures.h"
#include "runtime/log_message.h"
#include "runtime/text.h"

namespace quor {

// ---- interning -------------------------------------------------------------

struct XmlName::Entry {
  explicit Entry(std::u16string_view t) : text(t) {}
  std::atomic<long> refs{1};
  const std::u16string text;
};

namespace {

// Keys view the entries' own texts. The table is never destroyed, so names in
// static storage may outlive everything else.
struct InternTable {
  std::mutex lock;
  std::unordered_map<std::u16string_view, XmlName::Entry*> entries;
};

InternTable& internTable() {
  static InternTable* table = new InternTable;
  return *table;
}

XmlName::Entry* intern(std::u16string_view text) {
  InternTable& table = internTable();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.entries.find(text);
  if (found != table.entries.end()) {
    found->second->refs.fetch_add(1, std::memory_order_relaxed);
    return found->second;
  }
  auto* entry = new XmlName::Entry(text);
  table.entries.emplace(std::u16string_view(entry->text), entry);
  return entry;
}

void acquire(XmlName::Entry* entry) {
  if (entry) entry->refs.fetch_add(1, std::memory_order_relaxed);
}

// Only the last release takes the lock: a count of 1 can grow again only
// through intern(), which holds the lock too.
void release(XmlName::Entry* entry) {
  if (!entry) return;
  long refs = entry->refs.load(std::memory_order_relaxed);
  while (refs > 1) {
    if (entry->refs.compare_exchange_weak(refs, refs - 1, std::memory_order_acq_rel)) return;
  }
  InternTable& table = internTable();
  std::lock_guard<std::mutex> guard(table.lock);
  if (entry->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    table.entries.erase(std::u16string_view(entry->text));
    delete entry;
  }
}

}  // namespace

XmlName::XmlName(std::u16string_view text) : entry_(intern(text)) {}
XmlName::XmlName(const XmlName& other) noexcept : entry_(other.entry_) { acquire(entry_); }

XmlName& XmlName::operator=(const XmlName& other) noexcept {
  acquire(other.entry_);
  release(entry_);
  entry_ = other.entry_;
  return *this;
}

XmlName& XmlName::operator=(XmlName&& other) noexcept {
  if (this != &other) {
    release(entry_);
    entry_ = other.entry_;
    other.entry_ = nullptr;
  }
  return *this;
}

XmlName::~XmlName() { release(entry_); }

std::optional<XmlName> XmlName::ifInterned(std::u16string_view text) {
  InternTable& table = internTable();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.entries.find(text);
  if (found == table.entries.end()) return std::nullopt;
  found->second->refs.fetch_add(1, std::memory_order_relaxed);
  return XmlName(found->second);
}

const std::u16string& XmlName::text() const {
  static const std::u16string moved;
  return entry_ ? entry_->text : moved;
}

// ---- positions ---------------------------------------------------------------

std::u16string TextPosition::text() const { return *source_ + u":" + decimal(line_); }

const TextPositionRef& TextPosition::unspecifiedStart() {
  static const TextPositionRef* start = new TextPositionRef(std::make_shared<TextPosition>(
      std::make_shared<const std::u16string>(u"Unspecified XML stream"), 1));
  return *start;
}

// ---- nodes -------------------------------------------------------------------

XmlNode::XmlNode(std::u16string_view name) : name_(name) {
  if (!name.empty() && name[0] == u'<') {
    check(false, LogMessage(u"An ordinary XML node cannot have the name " + std::u16string(name) +
                            u":\n" + (position_ ? position_->text() : u"null")));
  }
}

XmlNode::XmlNode(XmlName name, TextPositionRef position)
    : name_(std::move(name)), position_(std::move(position)) {}

const std::u16string* XmlNode::findAttribute(std::u16string_view name) const {
  for (const XmlAttribute& attribute : attributes_) {
    if (attribute.name.text() == name) return &attribute.value;
  }
  return nullptr;
}

std::u16string XmlNode::getAttribute(std::u16string_view name,
                                     std::u16string_view fallback) const {
  const std::u16string* value = findAttribute(name);
  return value ? *value : std::u16string(fallback);
}

const std::u16string& XmlNode::requireAttribute(std::u16string_view name) const {
  const std::u16string* value = findAttribute(name);
  if (!value) {
    throw FormatError(u"\nA '" + std::u16string(name) + u"' attribute is required in this node:\n" +
                          toXmlText(*this),
                      locationText());
  }
  return *value;
}

void XmlNode::setAttribute(std::u16string_view name, std::u16string value) {
  for (XmlAttribute& attribute : attributes_) {
    if (attribute.name.text() == name) {
      attribute.value = std::move(value);
      return;
    }
  }
  attributes_.push_back(XmlAttribute{XmlName(name), std::move(value)});
}

XmlNode& XmlNode::addChild(std::unique_ptr<XmlNode> child) {
  if (!child) throw AssertionFailure(u"A null child cannot be added to <" + name() + u">");
  children_.push_back(std::move(child));
  return *children_.back();
}

const XmlNode* XmlNode::firstChild(std::u16string_view name, const XmlNode* fallback) const {
  std::optional<XmlName> wanted = XmlName::ifInterned(name);
  if (!wanted) return fallback;
  for (const auto& child : children_) {
    if (child->name_ == *wanted) return child.get();
  }
  return fallback;
}

std::vector<const XmlNode*> XmlNode::childrenNamed(std::u16string_view name) const {
  std::vector<const XmlNode*> found;
  std::optional<XmlName> wanted = XmlName::ifInterned(name);
  if (!wanted) return found;
  for (const auto& child : children_) {
    if (child->name_ == *wanted) found.push_back(child.get());
  }
  return found;
}

std::vector<const XmlNode*> XmlNode::childrenNamed() const {
  std::vector<const XmlNode*> all;
  all.reserve(children_.size());
  for (const auto& child : children_) all.push_back(child.get());
  return all;
}

std::u16string XmlNode::locationText() const { return locationText(nullptr); }

std::u16string XmlNode::locationText(std::u16string_view attribute) const {
  return locationText(&attribute);
}

std::u16string XmlNode::locationText(const std::u16string_view* attribute) const {
  std::u16string text = u"<" + name();
  if (const std::u16string* superid = findAttribute(u"superid")) {
    text += u" superid=\"" + *superid + u"\"";
  }
  if (attribute) {
    text += u' ';
    text += *attribute;
    text += u'=';
    const std::u16string* value = findAttribute(*attribute);
    if (value && value->size() < 20) {
      appendQuotedAttributeValue(text, *value);
    } else {
      text += u"...";
    }
  }
  text += u'>';
  if (position_) text += u" at " + position_->text();
  return text;
}

std::u16string XmlNode::toString() const { return toXmlText(*this); }

std::unique_ptr<XmlNode> XmlNode::clone() const {
  auto copy = std::make_unique<XmlNode>(name_, position_);
  copy->attributes_ = attributes_;
  copy->children_.reserve(children_.size());
  for (const auto& child : children_) copy->children_.push_back(child->clone());
  return copy;
}

const XmlName& XmlText::pcdataName() {
  static const XmlName* name = new XmlName(u"<pcdata>");
  return *name;
}

XmlText::XmlText(std::u16string text, TextPositionRef position)
    : XmlNode(pcdataName(), std::move(position)), text_(std::move(text)) {}

std::unique_ptr<XmlNode> XmlText::clone() const {
  return std::make_unique<XmlText>(text_, position());
}

// ---- names -------------------------------------------------------------------

namespace {

enum : std::uint8_t { kNameStart = 1, kNameChar = 2 };

// ASCII rows; everything above goes by Unicode category.
constexpr std::array<std::uint8_t, 128> kAsciiNameClass = [] {
  std::array<std::uint8_t, 128> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kNameStart | kNameChar;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kNameStart | kNameChar;
  for (int c = '0'; c <= '9'; ++c) table[c] = kNameChar;
  table['_'] = kNameStart | kNameChar;
  table[':'] = kNameStart | kNameChar;
  table['-'] = kNameChar;
  table['.'] = kNameChar;
  return table;
}();

bool isLetter(GeneralCategory category) {
  return category >= GeneralCategory::Lu && category <= GeneralCategory::Lo;
}

}  // namespace

bool isXmlNameStart(char16_t c) {
  if (c < 128) return kAsciiNameClass[c] & kNameStart;
  return isLetter(generalCategory(c));
}

bool isXmlNameChar(char16_t c) {
  if (c < 128) return kAsciiNameClass[c] & kNameChar;
  GeneralCategory category = generalCategory(c);
  switch (category) {
    case GeneralCategory::Mn:
    case GeneralCategory::Me:
    case GeneralCategory::Mc:
    case GeneralCategory::Nd:
    case GeneralCategory::Nl:
      return true;
    default:
      return isLetter(category);
  }
}

bool isXmlName(std::u16string_view text) {
  if (text.empty() || !isXmlNameStart(text[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!isXmlNameChar(text[i])) return false;
  }
  return true;
}

// ---- comparison --------------------------------------------------------------

namespace {

bool sameAttributes(const XmlNode& a, const XmlNode& b) {
  if (a.attributes().size() != b.attributes().size()) return false;
  for (const XmlAttribute& attribute : a.attributes()) {
    const std::u16string* other = b.findAttribute(attribute.name.text());
    if (!other || *other != attribute.value) return false;
  }
  return true;
}

}  // namespace

bool equalTrees(const XmlNode& a, const XmlNode& b) {
  if (!(a.xmlName() == b.xmlName())) return false;
  const std::u16string* textA = a.getText();
  const std::u16string* textB = b.getText();
  if ((textA == nullptr) != (textB == nullptr)) return false;
  if (textA && *textA != *textB) return false;
  if (!sameAttributes(a, b) || a.children().size() != b.children().size()) return false;
  for (std::size_t i = 0; i < a.children().size(); ++i) {
    if (!equalTrees(*a.children()[i], *b.children()[i])) return false;
  }
  return true;
}

}  // namespace quor
