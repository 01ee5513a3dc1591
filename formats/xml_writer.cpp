#include "formats/xml_writer.h"

#include <algorithm>
#include <array>
#include <vector>

#include "formats/unicode_tables.h"
#include "runtime/text.h"

namespace quor {

namespace {

// The predefined-entity table inverted: character -> name.
struct EntityNames {
  std::array<std::u16string_view, 128> byChar{};
  EntityNames() {
    std::u16string_view table = kPredefinedEntities;
    while (!table.empty()) {
      std::size_t comma = table.find(u',');
      std::u16string_view entry = table.substr(0, comma);
      byChar[entry[0]] = entry.substr(1);
      table = comma == std::u16string_view::npos ? std::u16string_view() : table.substr(comma + 1);
    }
  }
};

const EntityNames& entityNames() {
  static const EntityNames names;
  return names;
}

void appendEscape(std::u16string& out, char32_t c) {
  out += u'&';
  if (c < 128 && c != u'\'' && !entityNames().byChar[c].empty()) {
    out += entityNames().byChar[c];
  } else if (c > 999) {
    out += u"#x";
    out += hex32(c);
  } else {
    out += u'#';
    out += decimal(c);
  }
  out += u';';
}

bool isLetterOrDigit(char16_t c) {
  GeneralCategory category = generalCategory(c);
  return (category >= GeneralCategory::Lu && category <= GeneralCategory::Lo) ||
         category == GeneralCategory::Nd;
}

bool canWriteBare(std::u16string_view value) {
  if (value.empty()) return false;
  for (char16_t c : value) {
    if (!isLetterOrDigit(c) && std::u16string_view(u".:+-_~").find(c) == std::u16string_view::npos) {
      return false;
    }
  }
  return true;
}

bool isPlainQuotable(std::u16string_view value) {
  for (char16_t c : value) {
    if (c >= 0x80 || c == u'<' || c == u'&' || c == u'\n') return false;
  }
  return true;
}

void newline(std::u16string& out, int indent) {
  out += u'\n';
  out.append(static_cast<std::size_t>(indent), u' ');
}

class Writer {
 public:
  Writer(std::u16string& out, const XmlWriterOptions& options) : out_(out), options_(options) {}

  void write(const XmlNode& node, int indent) {
    if (const std::u16string* text = node.getText()) {
      appendEscapedXmlText(out_, *text, u"&<>\r");
      return;
    }
    out_ += u'<';
    out_ += node.name();
    bool lastBare = writeAttributes(node, indent);
    if (node.children().empty()) {
      if (lastBare) out_ += u' ';
      out_ += u"/>";
      return;
    }
    out_ += u'>';
    bool previousText = false;
    for (const auto& child : node.children()) {
      bool text = child->isText();
      if (!text && !previousText && options_.indent) newline(out_, indent + 2);
      write(*child, indent + 2);
      previousText = text;
    }
    if (options_.indent && !previousText) newline(out_, indent);
    if (options_.shortEndTags) {
      out_ += u"</>";
    } else {
      out_ += u"</";
      out_ += node.name();
      out_ += u'>';
    }
  }

 private:
  // Returns whether the last value went out bare.
  bool writeAttributes(const XmlNode& node, int indent) {
    std::vector<const XmlAttribute*> order;
    order.reserve(node.attributes().size());
    for (const XmlAttribute& attribute : node.attributes()) order.push_back(&attribute);
    if (options_.sortAttributes) {
      std::sort(order.begin(), order.end(), [](const XmlAttribute* a, const XmlAttribute* b) {
        return a->name.text() < b->name.text();
      });
    }
    bool lastBare = false;
    int column = indent;
    for (std::size_t i = 0; i < order.size(); ++i) {
      rendered_.clear();
      rendered_ += order[i]->name.text();
      rendered_ += u'=';
      lastBare = options_.unquotedWhenSafe && canWriteBare(order[i]->value);
      if (lastBare) {
        rendered_ += order[i]->value;
      } else {
        appendQuotedAttributeValue(rendered_, order[i]->value);
      }
      separate(column, i, static_cast<int>(rendered_.size()), indent);
      out_ += rendered_;
    }
    return lastBare;
  }

  // Wraps onto a continuation line four deeper once the running column
  // passes 80; the "<" + name before the first attribute is not counted.
  void separate(int& column, std::size_t index, int length, int indent) {
    if (!options_.indent) {
      out_ += u' ';
      return;
    }
    if (index > 0) column += 1;
    column += length;
    if (column < 81 || indent + 4 >= column) {
      out_ += u' ';
    } else {
      newline(out_, indent + 4);
      column = indent + 4 + length;
    }
  }

  std::u16string& out_;
  const XmlWriterOptions& options_;
  std::u16string rendered_;
};

std::u16string trimmed(const std::u16string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return text.substr(begin, end - begin);
}

const XmlWriterOptions kTextForm{true, true, false, false};
const XmlWriterOptions kCompactForm{false, false, true, true};

}  // namespace

void writeXml(std::u16string& out, const XmlNode& node, const XmlWriterOptions& options,
              int indent) {
  Writer(out, options).write(node, indent);
}

void appendXmlText(std::u16string& out, const XmlNode& node) { writeXml(out, node, kTextForm); }

std::u16string toXmlText(const XmlNode& node) {
  std::u16string out;
  appendXmlText(out, node);
  return trimmed(out);
}

std::u16string toCompactXml(const XmlNode& node) {
  std::u16string out;
  writeXml(out, node, kCompactForm);
  return out;
}

void appendQuotedAttributeValue(std::u16string& out, std::u16string_view value) {
  if (isPlainQuotable(value)) {
    char16_t quote = 0;
    if (value.find(u'"') == std::u16string_view::npos) {
      quote = u'"';
    } else if (value.find(u'\'') == std::u16string_view::npos) {
      quote = u'\'';
    }
    if (quote) {
      out += quote;
      out += value;
      out += quote;
      return;
    }
  }
  out += u'"';
  appendEscapedXmlText(out, value, u"&<\"\n");
  out += u'"';
}

void appendEscapedXmlText(std::u16string& out, std::u16string_view text,
                          std::u16string_view specials) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    std::size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      units = 2;
    }
    bool escape = c > 0x7E ? !isPrintableChar(c)
                           : c == u'&' || specials.find(static_cast<char16_t>(c)) !=
                                              std::u16string_view::npos;
    if (escape) {
      appendEscape(out, c);
    } else {
      out.append(text.substr(i, units));
    }
    i += units - 1;
  }
}

std::u16string escapeXmlText(std::u16string_view text, std::u16string_view specials) {
  std::u16string out;
  out.reserve(text.size());
  appendEscapedXmlText(out, text, specials);
  return out;
}

// The writer shows the same characters as every other text of the system.
bool isPrintableChar(char32_t c) { return isPrintable(c); }

}  // namespace quor
