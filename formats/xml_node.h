// The XML element tree: an XmlNode owns its attributes and its children; text
// is a child of its own kind (XmlText). Names are interned so that they compare
// by identity, and nodes on one source line share one TextPosition.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// An interned name. Copies share one process-wide entry that lives while any
// copy does; equal texts always give the same entry.
class XmlName {
 public:
  explicit XmlName(std::u16string_view text);
  XmlName(const XmlName& other) noexcept;
  XmlName(XmlName&& other) noexcept : entry_(other.entry_) { other.entry_ = nullptr; }
  XmlName& operator=(const XmlName& other) noexcept;
  XmlName& operator=(XmlName&& other) noexcept;
  ~XmlName();

  // The interned name with this text when one exists: a lookup that finds
  // none knows that no node carries that name.
  static std::optional<XmlName> ifInterned(std::u16string_view text);

  const std::u16string& text() const;
  friend bool operator==(const XmlName& a, const XmlName& b) { return a.entry_ == b.entry_; }

  struct Entry;

 private:
  explicit XmlName(Entry* entry) : entry_(entry) {}
  Entry* entry_;
};

// Where a node started: source name and 1-based line. Immutable and shared.
class TextPosition {
 public:
  TextPosition(std::shared_ptr<const std::u16string> source, int line)
      : source_(std::move(source)), line_(line) {}
  const std::u16string& source() const { return *source_; }
  const std::shared_ptr<const std::u16string>& sharedSource() const { return source_; }
  int line() const { return line_; }
  // source + ":" + line
  std::u16string text() const;
  // Line 1 of "Unspecified XML stream", the start of every parse.
  static const std::shared_ptr<const TextPosition>& unspecifiedStart();

 private:
  std::shared_ptr<const std::u16string> source_;
  int line_;
};

using TextPositionRef = std::shared_ptr<const TextPosition>;

struct XmlAttribute {
  XmlName name;
  std::u16string value;
};

class XmlNode {
 public:
  // A node built in code: no position. A name beginning with "<" is logged as
  // a failed assertion and accepted anyway.
  explicit XmlNode(std::u16string_view name);
  XmlNode(XmlName name, TextPositionRef position);
  virtual ~XmlNode() = default;
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;

  const std::u16string& name() const { return name_.text(); }
  const XmlName& xmlName() const { return name_; }
  // Absent for nodes built in code.
  const TextPositionRef& position() const { return position_; }
  // In no particular order.
  const std::vector<XmlAttribute>& attributes() const { return attributes_; }
  const std::vector<std::unique_ptr<XmlNode>>& children() const { return children_; }

  // nullptr when absent.
  const std::u16string* findAttribute(std::u16string_view name) const;
  std::u16string getAttribute(std::u16string_view name, std::u16string_view fallback = {}) const;
  bool hasAttribute(std::u16string_view name) const { return findAttribute(name) != nullptr; }
  // FormatError located at locationText() when absent.
  const std::u16string& requireAttribute(std::u16string_view name) const;
  // Replaces an earlier value.
  void setAttribute(std::u16string_view name, std::u16string value);

  // Appends; a null child is an AssertionFailure. Returns the appended node.
  XmlNode& addChild(std::unique_ptr<XmlNode> child);
  const XmlNode* firstChild(std::u16string_view name, const XmlNode* fallback = nullptr) const;
  // The children with that name, in order; without a name, all children.
  std::vector<const XmlNode*> childrenNamed(std::u16string_view name) const;
  std::vector<const XmlNode*> childrenNamed() const;

  // The text of an XmlText; nullptr for any other node.
  virtual const std::u16string* getText() const { return nullptr; }
  bool isText() const { return getText() != nullptr; }

  // "<name superid=\"...\"> at source:line", for failure texts; the second
  // form also shows the attribute, its value when shorter than 20 characters.
  std::u16string locationText() const;
  std::u16string locationText(std::u16string_view attribute) const;

  // The text form of the writer (toXmlText).
  std::u16string toString() const;

  // A deep copy, positions shared.
  virtual std::unique_ptr<XmlNode> clone() const;

 private:
  friend class XmlReader;
  std::u16string locationText(const std::u16string_view* attribute) const;

  XmlName name_;
  TextPositionRef position_;
  std::vector<XmlAttribute> attributes_;
  std::vector<std::unique_ptr<XmlNode>> children_;
};

// A text node: named "<pcdata>", no attributes or children.
class XmlText : public XmlNode {
 public:
  explicit XmlText(std::u16string text, TextPositionRef position = nullptr);
  const std::u16string* getText() const override { return &text_; }
  std::unique_ptr<XmlNode> clone() const override;
  static const XmlName& pcdataName();

 private:
  std::u16string text_;
};

// Non-empty; first a letter, '_' or ':'; then name characters.
bool isXmlName(std::u16string_view text);
// Letters by Unicode category, '_' and ':'.
bool isXmlNameStart(char16_t c);
// Also marks, decimal digits, letter numbers, '-' and '.'.
bool isXmlNameChar(char16_t c);

// The predefined entities, each entry one character followed by its name; the
// reader starts every parse with them and the writer escapes with them.
inline constexpr std::u16string_view kPredefinedEntities = u"<lt,>gt,&amp,'apos,\"quot";

// Same names, texts, attribute sets and children in order; positions ignored.
bool equalTrees(const XmlNode& a, const XmlNode& b);

}  // namespace quor
