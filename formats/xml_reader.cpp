#include "formats/xml_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formats/char_decoder.h"
#include "formats/quor_buffer.h"
#include "formats/unicode_tables.h"
#include "runtime/failures.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr int kEnd = -1;
constexpr std::size_t kChunkUnits = 4096;
// Above this many attributes, duplicates are found through a set.
constexpr std::size_t kLinearAttributeCheck = 16;

struct Entity {
  bool isChar = false;
  char16_t character = 0;
  std::shared_ptr<const std::u16string> text;  // held by expansions in progress
};

// Interns each distinct name once per parse; keys view the names' own texts.
class NameCache {
 public:
  XmlName intern(std::u16string_view text) {
    auto found = names_.find(text);
    if (found != names_.end()) return found->second;
    XmlName name(text);
    names_.emplace(std::u16string_view(name.text()), name);
    return name;
  }

 private:
  std::unordered_map<std::u16string_view, XmlName> names_;
};

// What a top-level reader shares with the readers it makes for entities.
struct ParseContext {
  ParseContext() {
    std::u16string_view table = kPredefinedEntities;
    while (!table.empty()) {
      std::size_t comma = table.find(u',');
      std::u16string_view entry = table.substr(0, comma);
      Entity entity;
      entity.isChar = true;
      entity.character = entry[0];
      entities[std::u16string(entry.substr(1))] = entity;
      table = comma == std::u16string_view::npos ? std::u16string_view() : table.substr(comma + 1);
    }
  }

  // The per-line position, made once for each line that a node or a failure
  // refers to. Two are kept: text is flushed after its element's successor
  // has looked up its own line.
  const TextPositionRef& positionAt(int line) {
    if (position->line() == line) return position;
    std::swap(position, previousPosition);
    if (!position || position->line() != line) {
      position = line == 1 ? TextPosition::unspecifiedStart()
                           : std::make_shared<TextPosition>(sourceName, line);
    }
    return position;
  }

  std::u16string& textBuffer(int depth) {
    while (textBuffers.size() <= static_cast<std::size_t>(depth)) {
      textBuffers.push_back(std::make_unique<std::u16string>());
    }
    return *textBuffers[depth];
  }

  std::unordered_map<std::u16string, Entity> entities;
  std::shared_ptr<const std::u16string> sourceName =
      TextPosition::unspecifiedStart()->sharedSource();
  TextPositionRef position = TextPosition::unspecifiedStart();
  TextPositionRef previousPosition;
  NameCache names;
  std::vector<std::unique_ptr<std::u16string>> textBuffers;
  std::vector<std::u16string> expanding;  // entity names, outermost first
  // Set while 7-bit bytes are read as text in place of the decoders.
  bool asciiBytes = false;
  std::size_t expandedUnits = 0;
  std::size_t expansions = 0;
  int elementDepth = 0;
};

// Ends a parse of 7-bit bytes as text that must go through the decoders.
struct NeedsDecoder {};

// The element (or the document) that content is added to.
struct ContentState {
  XmlNode* node;  // nullptr at the top level
  std::vector<std::unique_ptr<XmlNode>>& children;
  std::u16string& text;
  int textLine = 0;   // where non-whitespace text began; 0: none yet
  int spaceLine = 0;  // the latest whitespace; 0: none
  bool keepSpace = false;
};

bool isSpace(int c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

constexpr std::uint64_t bit(char16_t c) { return std::uint64_t(1) << c; }

// Stops of the bulk scans, all below U+0040.
constexpr std::uint64_t kTextStops = bit(u'<') | bit(u'&') | bit(u'\n');
constexpr std::uint64_t kValueStops =
    bit(u'<') | bit(u'&') | bit(u'\n') | bit(u'\t') | bit(u'\r') | bit(u'"') | bit(u'\'');
constexpr std::uint64_t kUnquotedStops = bit(u' ') | bit(u'/') | bit(u'"') | bit(u'\'') |
                                         bit(u'=') | bit(u'&') | bit(u'\t') | bit(u'\r') |
                                         bit(u'\n') | bit(u'>');

bool stops(std::uint64_t set, char16_t c) { return c < 64 && (set >> c) & 1; }

int hexDigitValue(int c) {
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return decimalDigitValue(static_cast<char32_t>(c));
}

// No range test: the value goes out as one unit or as a (maybe odd) pair.
void appendCodePoint(std::u16string& out, std::uint32_t value) {
  if (value < 0x10000) {
    out += static_cast<char16_t>(value);
    return;
  }
  std::uint32_t offset = value - 0x10000;
  out += static_cast<char16_t>(0xD800 + (offset >> 10));
  out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
}

std::u16string trimmed(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(begin, end - begin));
}

}  // namespace

// One reader per parse and one per expanded entity. Input arrives in chunks of
// folded units (CR LF and CR become LF); the lookahead is *p_.
class XmlReader {
 public:
  // The top level over a source.
  XmlReader(ParseContext& context, CharSource& source)
      : context_(context), source_(&source), line_(1), dropMark_(true) {
    chunk_.resize(kChunkUnits);
    p_ = end_ = chunkBegin_ = chunk_.data();
  }

  // The top level over a string, or an entity's replacement from line on.
  XmlReader(ParseContext& context, std::u16string_view text, int line, bool top)
      : context_(context), line_(line) {
    if (text.find(u'\r') != std::u16string_view::npos) {
      folded_ = foldLineEnds(text);
      text = folded_;
    }
    if (top && !text.empty() && text[0] == 0xFEFF) text.remove_prefix(1);
    p_ = chunkBegin_ = text.data();
    end_ = p_ + text.size();
  }

  std::unique_ptr<XmlNode> parseDocument() {
    std::vector<std::unique_ptr<XmlNode>> top;
    ContentState state{nullptr, top, context_.textBuffer(0)};
    if (parseContent(state)) failAtPosition(u"Expected EOF, not </" + name_ + u">", line_);
    if (state.textLine) flush(state);
    if (top.size() != 1) {
      std::u16string location =
          top.empty() ? context_.positionAt(line_)->text() : top[0]->position()->text();
      throw FormatError(u"XML file has " + decimal(static_cast<std::int64_t>(top.size())) +
                            u" elements",
                        location);
    }
    return std::move(top[0]);
  }

 private:
  // ---- input -----------------------------------------------------------------

  static std::u16string foldLineEnds(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != u'\r') {
        out += text[i];
        continue;
      }
      out += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    }
    return out;
  }

  int peek() { return p_ < end_ ? *p_ : refill(); }

  // Consumes the lookahead, which must not be the end.
  void advance() {
    if (pendingLf_) newLine();
    pendingLf_ = *p_ == u'\n';
    ++p_;
  }

  int next() {
    int c = peek();
    if (c != kEnd) advance();
    return c;
  }

  void newLine() {
    ++line_;
    lineStart_ = consumed();
    pendingLf_ = false;
  }

  std::int64_t consumed() const { return consumedBefore_ + (p_ - chunkBegin_); }

  // Reads the next chunk; kEnd at the end of the input. While the source may
  // still switch encoding a chunk ends after each '>', so that a switch after
  // an XML declaration applies from the very next unit.
  int refill() {
    if (!source_ || sourceDone_) return endOfInput();
    consumedBefore_ += p_ - chunkBegin_;
    bool mayStillSwitch = source_->canSwitchEncoding();
    std::size_t count = 0;
    char16_t* out = chunk_.data();
    try {
      while (count < kChunkUnits) {
        char16_t c = source_->read();
        if (c == u'\r') {
          c = u'\n';
          rawCr_ = true;
        } else if (c == u'\n' && rawCr_) {
          rawCr_ = false;
          continue;
        } else {
          rawCr_ = false;
        }
        if (dropMark_) {
          dropMark_ = false;
          if (c == 0xFEFF) continue;
        }
        out[count++] = c;
        if (mayStillSwitch && c == u'>') break;
      }
    } catch (const EndOfDataError&) {
      sourceDone_ = true;
    } catch (const FormatError& failure) {
      sourceDone_ = true;
      sourceFailure_ = failure.message();
    }
    dropMark_ = false;
    p_ = chunkBegin_ = out;
    end_ = out + count;
    return count ? *p_ : endOfInput();
  }

  // A decoding failure shows where its character would have been.
  int endOfInput() {
    if (sourceFailure_) {
      int line = pendingLf_ ? line_ + 1 : line_;
      std::int64_t column = pendingLf_ ? 1 : consumed() - lineStart_ + 1;
      throw FormatError(*sourceFailure_, u"at " + context_.positionAt(line)->text() + u":" +
                                             decimal(column));
    }
    return kEnd;
  }

  // Bytes 0x01..0x7F read as text mean the same under the detected decoder
  // and every decoder it may switch to, except the UTF-16 and UTF-32 ones.
  void followSwitch(const std::u16string& name) {
    std::u16string normalized = normalizeCharsetName(name);
    for (std::u16string_view same : {u"US-ASCII", u"ISO-8859-1", u"ISO-8859-2", u"UTF-8", u"UTF8"}) {
      if (normalized == same) context_.asciiBytes = false;  // no longer switchable
    }
    if (normalized.find(u"UTF-16") == 0 || normalized.find(u"UTF-32") == 0 ||
        normalized.find(u"ISO-10646-UCS-") == 0) {
      throw NeedsDecoder();
    }
  }

  void switchEncoding(const std::u16string& name) {
    try {
      std::unique_ptr<CharSource> replacement = source_->switchEncoding(name);
      if (replacement) {
        switched_ = std::move(replacement);
        source_ = switched_.get();
      }
    } catch (const UnsupportedCharsetError&) {
      // an unknown name keeps the current decoder
    }
  }

  // ---- failures --------------------------------------------------------------

  // The lookahead and the column of the last consumed character.
  std::u16string pointText() {
    int c = kEnd;
    try {
      c = peek();
    } catch (const FormatError&) {
      // a decoding failure ahead shows as the end
    }
    std::u16string text = c == kEnd ? u"<EOF>" : u"'" + std::u16string(1, char16_t(c)) + u"'";
    std::u16string position = context_.positionAt(line_)->text();
    if (consumed() == 0) return text + u" at start of " + position;
    return text + u" at " + position + u":" + decimal(consumed() - lineStart_);
  }

  [[noreturn]] void failAtPoint(const std::u16string& message) {
    throw FormatError(message, pointText());
  }

  [[noreturn]] void failAtPosition(const std::u16string& message, int line) {
    throw FormatError(message, context_.positionAt(line)->text());
  }

  // Consumes one character, which must be c; the context is built only for
  // the failure.
  void expect(char16_t c, std::u16string_view context, std::u16string_view more = {}) {
    if (next() == c) return;
    failAtPoint(u"Expected '" + std::u16string(1, c) + u"' after " + std::u16string(context) +
                std::u16string(more));
  }

  // ---- names and markup whitespace ---------------------------------------------

  // The name in name_, valid until the next name is read; whitespace and
  // comments after it are skipped.
  const std::u16string& readName() {
    int c = peek();
    if (c == kEnd || !isXmlNameStart(static_cast<char16_t>(c))) {
      if (c != kEnd) advance();
      failAtPoint(u"An XML name was expected here");
    }
    name_.clear();
    advance();
    name_ += static_cast<char16_t>(c);
    for (;;) {
      const char16_t* start = p_;
      while (p_ < end_ && isXmlNameChar(*p_)) ++p_;  // never an LF
      name_.append(start, p_ - start);
      if (p_ < end_ || peek() == kEnd || !isXmlNameChar(*p_)) break;
    }
    skipMarkupSpace();
    return name_;
  }

  void skipMarkupSpace() {
    for (;;) {
      int c = peek();
      if (isSpace(c)) {
        advance();
      } else if (c == u'#') {
        do c = next();
        while (c != kEnd && c != u'\n');
      } else if (c == u'<' && !inSubset_) {
        advance();
        int ltLine = line_;
        expect(u'!', u"<...<");
        parseComment(ltLine);
      } else {
        return;
      }
    }
  }

  // After "<!": the rest of a comment.
  void parseComment(int ltLine) {
    expect(u'-', u"<!");
    expect(u'-', u"<!-");
    for (;;) {
      int c = next();
      if (c == kEnd) failAtPosition(u"XML comment does not termintate until EOF", ltLine);
      if (c == u'-' && peek() == u'-') {
        advance();
        expect(u'>', u"<!--...--");
        return;
      }
    }
  }

  // ---- content -----------------------------------------------------------------

  // Adds content to state until an end tag (true, its name in name_, the '>'
  // not consumed) or the end of the input (false).
  bool parseContent(ContentState& state) {
    for (;;) {
      int c = peek();
      switch (c) {
        case kEnd:
          return false;
        case u' ':
        case u'\t':
        case u'\n':
        case u'\r':
          readSpace(state, c);
          break;
        case u'&':
          readReference(state);
          break;
        case u'<':
          advance();
          if (parseMarkup(state, line_)) return true;
          break;
        default:
          readText(state);
      }
    }
  }

  void readSpace(ContentState& state, int c) {
    do {
      advance();
      state.text += static_cast<char16_t>(c);
      c = peek();
    } while (isSpace(c));
    state.spaceLine = line_;
  }

  // A run up to '<', '&' or the end.
  void readText(ContentState& state) {
    bool first = true;
    for (;;) {
      int c = peek();
      if (c == kEnd || c == u'<' || c == u'&') return;
      if (pendingLf_) newLine();
      if (first && !state.textLine) state.textLine = line_;
      first = false;
      const char16_t* start = p_;
      while (p_ < end_ && !stops(kTextStops, *p_)) ++p_;
      if (p_ < end_ && *p_ == u'\n') {
        ++p_;
        pendingLf_ = true;
      }
      state.text.append(start, p_ - start);
    }
  }

  // After '<'. Returns true for an end tag.
  bool parseMarkup(ContentState& state, int ltLine) {
    int c = peek();
    if (c == u'!') {
      advance();
      c = peek();
      if (c == u'-') {
        parseComment(ltLine);
      } else if (c == u'[') {
        advance();
        parseCdata(state, ltLine);
      } else {
        parseDeclaration(state, ltLine);
      }
    } else if (c == u'?') {
      advance();
      parseProcessingInstruction(state, ltLine);
    } else if (c == u'/') {
      advance();
      if (peek() == u'>') {
        name_.clear();
      } else {
        readName();
      }
      return true;
    } else {
      parseElement(state, ltLine);
    }
    return false;
  }

  void parseCdata(ContentState& state, int ltLine) {
    if (readName() != u"CDATA") {
      failAtPosition(u"<![" + name_ + u"[...]]> sections are not supported", ltLine);
    }
    expect(u'[', u"<![CDATA");
    std::u16string data;
    int brackets = 0;
    for (;;) {
      int c = next();
      if (c == kEnd) failAtPosition(u"CDATA does not termintate until EOF", ltLine);
      if (c == u'>' && brackets >= 2) {
        data.resize(data.size() - 2);
        break;
      }
      brackets = c == u']' ? brackets + 1 : 0;
      data += static_cast<char16_t>(c);
    }
    flush(state);
    append(state, std::make_unique<XmlText>(std::move(data), context_.positionAt(ltLine)));
  }

  // After "<!" and not a comment or a CDATA section.
  void parseDeclaration(ContentState& state, int ltLine) {
    readName();
    if (state.node) failAtPosition(u"<!" + name_ + u"...> not allowed inside element", ltLine);
    if (name_ != u"DOCTYPE") failAtPosition(u"<!" + name_ + u"...> cannot be parsed", line_);
    readName();
    if (peek() != u'[') failAtPosition(u"External entities are not supported", line_);
    advance();
    parseInternalSubset(line_);
    expect(u']', u"internal DTD fragment");
    expect(u'>', u"<!DOCTYPE...");
  }

  void parseInternalSubset(int bracketLine) {
    inSubset_ = true;
    for (;;) {
      skipMarkupSpace();
      int c = peek();
      if (c == kEnd) failAtPosition(u"Internal DTD fragment does not termintate until EOF", bracketLine);
      if (c != u'<') break;
      advance();
      int ltLine = line_;
      expect(u'!', u"<");
      if (peek() == u'-') {
        parseComment(ltLine);
        continue;
      }
      if (readName() != u"ENTITY") failAtPosition(u"<!" + name_ + u"...> is not supported.", ltLine);
      std::u16string name = readName();
      c = peek();
      if (c != u'"' && c != u'\'') failAtPosition(u"External entities are not supported", line_);
      Entity entity;
      entity.text = std::make_shared<const std::u16string>(readEntityValue());
      skipMarkupSpace();
      expect(u'>', u"<!ENTITY...");
      context_.entities[name] = std::move(entity);
    }
    inSubset_ = false;
  }

  // A quoted entity value: character references expanded, all else literal.
  std::u16string readEntityValue() {
    int quote = next();
    int startLine = line_;
    std::u16string value;
    for (;;) {
      int c = next();
      if (c == kEnd) failUnterminatedString(quote, startLine);
      if (c == quote) return value;
      if (c == u'&' && peek() == u'#') {
        advance();
        appendCodePoint(value, readCharReference());
      } else {
        value += static_cast<char16_t>(c);
      }
    }
  }

  [[noreturn]] void failUnterminatedString(int quote, int line) {
    failAtPosition(std::u16string(1, char16_t(quote)) +
                       u"-delimited string does not termintate until EOF",
                   line);
  }

  // After "<?".
  void parseProcessingInstruction(ContentState& state, int ltLine) {
    std::u16string target = readName();
    if (target == u"xml") {
      std::vector<XmlAttribute> header;  // read, then dropped
      readAttributes(header);
      expect(u'?', u"<?xml...");
      expect(u'>', u"<?xml...?");
      for (const XmlAttribute& attribute : header) {
        if (attribute.name.text() != u"encoding") continue;
        if (source_ && source_->canSwitchEncoding()) switchEncoding(attribute.value);
        if (!source_ && context_.asciiBytes) followSwitch(attribute.value);
      }
      return;
    }
    std::u16string data;
    for (;;) {
      int c = next();
      if (c == kEnd) failAtPosition(u"Processing instruction does not termintate until EOF", ltLine);
      if (c == u'>' && !data.empty() && data.back() == u'?') {
        data.pop_back();
        break;
      }
      data += static_cast<char16_t>(c);
    }
    auto node = std::make_unique<XmlNode>(XmlName(u"?" + target), context_.positionAt(ltLine));
    node->attributes_.push_back(XmlAttribute{context_.names.intern(u"data"), trimmed(data)});
    flush(state);
    append(state, std::move(node));
  }

  void parseElement(ContentState& parent, int ltLine) {
    if (++context_.elementDepth > kMaxXmlElementDepth) {
      failAtPosition(u"Elements are nested more than " + decimal(kMaxXmlElementDepth) +
                         u" levels deep",
                     ltLine);
    }
    auto node = std::make_unique<XmlNode>(context_.names.intern(readName()),
                                          context_.positionAt(ltLine));
    attributes_.clear();
    readAttributes(attributes_);
    if (!attributes_.empty()) {  // one allocation of the exact size
      node->attributes_.reserve(attributes_.size());
      for (XmlAttribute& attribute : attributes_) node->attributes_.push_back(std::move(attribute));
    }
    if (peek() == u'/') {
      advance();
      expect(u'>', u"<", node->name() + u".../");
    } else {
      expect(u'>', u"<", node->name() + u"...");
      ContentState state{node.get(), node->children_, context_.textBuffer(context_.elementDepth)};
      state.keepSpace = parent.keepSpace;
      state.text.clear();
      if (!parseContent(state)) failAtPosition(u"EOF with missing </" + node->name() + u">", line_);
      if (!name_.empty() && name_ != node->name()) {
        failAtPosition(u"Expected </" + node->name() + u">, not </" + name_ + u">", line_);
      }
      expect(u'>', u"</", name_);
      flush(state);
    }
    --context_.elementDepth;
    flush(parent);
    append(parent, std::move(node));
  }

  void flush(ContentState& state) {
    if (state.textLine) {
      append(state, std::make_unique<XmlText>(state.text, context_.positionAt(state.textLine)));
      state.keepSpace = true;
    } else if (state.spaceLine && state.keepSpace) {
      append(state, std::make_unique<XmlText>(state.text, context_.positionAt(state.spaceLine)));
    }
    state.text.clear();
    state.textLine = 0;
    state.spaceLine = 0;
  }

  static void append(ContentState& state, std::unique_ptr<XmlNode> node) {
    if (state.children.empty()) state.children.reserve(4);
    state.children.push_back(std::move(node));
  }

  // ---- references --------------------------------------------------------------

  // After "&#": the value of a decimal or "x" hexadecimal reference and ';'.
  std::uint32_t readCharReference() {
    std::uint32_t value = 0;  // wraps silently: no range test is made
    int c = peek();
    if (c != kEnd && decimalDigitValue(static_cast<char32_t>(c)) >= 0) {
      int digit;
      while (c != kEnd && (digit = decimalDigitValue(static_cast<char32_t>(c))) >= 0) {
        value = value * 10 + static_cast<std::uint32_t>(digit);
        advance();
        c = peek();
      }
    } else {
      expect(u'x', u"&#");
      int digit;
      while ((c = peek()) != kEnd && (digit = hexDigitValue(c)) >= 0) {
        value = value * 16 + static_cast<std::uint32_t>(digit);
        advance();
      }
    }
    expect(u';', u"&#xxx");
    return value;
  }

  // After '&': the entity, or nullptr after a character reference that was
  // appended to out.
  const Entity* readEntityReference(std::u16string& out) {
    if (peek() == u'#') {
      advance();
      appendCodePoint(out, readCharReference());
      return nullptr;
    }
    std::u16string name = readName();
    expect(u';', u"&", name);
    auto found = context_.entities.find(name);
    if (found == context_.entities.end()) {
      failAtPosition(u"Unknown entity reference &" + name + u";", line_);
    }
    referenceName_ = std::move(name);
    return &found->second;
  }

  void readReference(ContentState& state) {
    advance();
    const Entity* entity = readEntityReference(state.text);
    if (entity && entity->isChar) state.text += entity->character;
    if (!entity || entity->isChar) {
      if (!state.textLine) state.textLine = line_;
      return;
    }
    std::shared_ptr<const std::u16string> text = entity->text;
    Expansion expansion(*this, text->size());
    XmlReader inner(context_, *text, line_, false);
    if (inner.parseContent(state)) {
      inner.failAtPosition(u"Expected EOF, not </" + inner.name_ + u">", inner.line_);
    }
  }

  // Keeps entity expansion finite: no entity inside its own expansion, a
  // bounded nesting and a bounded total of expanded text per document.
  class Expansion {
   public:
    Expansion(XmlReader& reader, std::size_t units) : context_(reader.context_) {
      const std::u16string& name = reader.referenceName_;
      for (const std::u16string& open : context_.expanding) {
        if (open == name) reader.failAtPosition(u"Entity &" + name + u"; refers to itself", reader.line_);
      }
      if (context_.expanding.size() >= static_cast<std::size_t>(kMaxXmlEntityDepth)) {
        reader.failAtPosition(u"Entity references are nested more than " +
                                  decimal(kMaxXmlEntityDepth) + u" levels deep",
                              reader.line_);
      }
      if (++context_.expansions > kMaxXmlEntityExpansions) {
        reader.failAtPosition(u"More than " +
                                  decimal(static_cast<std::int64_t>(kMaxXmlEntityExpansions)) +
                                  u" entity references are expanded",
                              reader.line_);
      }
      context_.expandedUnits += units;
      if (context_.expandedUnits > kMaxXmlEntityExpansion) {
        reader.failAtPosition(u"Entities expand to more than " +
                                  decimal(static_cast<std::int64_t>(kMaxXmlEntityExpansion)) +
                                  u" characters",
                              reader.line_);
      }
      context_.expanding.push_back(name);
    }
    ~Expansion() { context_.expanding.pop_back(); }
    Expansion(const Expansion&) = delete;
    Expansion& operator=(const Expansion&) = delete;

   private:
    ParseContext& context_;
  };

  // ---- attributes --------------------------------------------------------------

  void readAttributes(std::vector<XmlAttribute>& attributes) {
    std::unordered_set<const void*> seen;  // used only for long lists
    for (;;) {
      int c = peek();
      if (c == kEnd || !isXmlNameStart(static_cast<char16_t>(c))) return;
      XmlName name = context_.names.intern(readName());
      expect(u'=', u"attribute name");
      std::u16string value = readValue();
      if (isDuplicate(attributes, name, seen)) {
        failAtPosition(u"\n" + name.text() + u" attribute multiply defined", line_);
      }
      attributes.push_back(XmlAttribute{std::move(name), std::move(value)});
    }
  }

  static bool isDuplicate(const std::vector<XmlAttribute>& attributes, const XmlName& name,
                          std::unordered_set<const void*>& seen) {
    if (attributes.size() < kLinearAttributeCheck) {
      for (const XmlAttribute& attribute : attributes) {
        if (attribute.name == name) return true;
      }
      return false;
    }
    if (seen.empty()) {
      for (const XmlAttribute& attribute : attributes) seen.insert(&attribute.name.text());
    }
    return !seen.insert(&name.text()).second;
  }

  std::u16string readValue() {
    skipMarkupSpace();
    std::u16string value;
    int c = peek();
    if (c == u'"' || c == u'\'') {
      advance();
      readValueText(value, c, line_);
    } else if (c == u'>') {
      advance();
      failAtPoint(u"String expected");
    } else {
      readUnquotedValue(value);
    }
    skipMarkupSpace();
    return value;
  }

  // Up to the closing quote, or to the end for quote kEnd (an entity's text).
  void readValueText(std::u16string& value, int quote, int startLine) {
    for (;;) {
      int c = peek();
      if (c == quote) {
        if (c != kEnd) advance();
        return;
      }
      switch (c) {
        case kEnd:
          failUnterminatedString(quote, startLine);
        case u'<':
          advance();
          failAtPoint(u"< must be escaped as &lt; in attribute strings");
        case u'&':
          advance();
          readValueReference(value);
          continue;
        case u'\t':
        case u'\n':
        case u'\r':
          advance();
          value += u' ';
          continue;
        case u'"':
        case u'\'':
          advance();
          value += static_cast<char16_t>(c);
          continue;
        default:
          break;
      }
      if (pendingLf_) newLine();
      const char16_t* start = p_;
      while (p_ < end_ && !stops(kValueStops, *p_)) ++p_;
      value.append(start, p_ - start);
    }
  }

  void readUnquotedValue(std::u16string& value) {
    for (;;) {
      int c = peek();
      if (c == kEnd || stops(kUnquotedStops, static_cast<char16_t>(c))) return;
      advance();
      if (c == u'<') failAtPoint(u"< must be escaped as &lt; in attribute strings");
      value += static_cast<char16_t>(c);
    }
  }

  void readValueReference(std::u16string& value) {
    const Entity* entity = readEntityReference(value);
    if (!entity) return;
    if (entity->isChar) {
      value += isSpace(entity->character) ? u' ' : entity->character;
      return;
    }
    std::shared_ptr<const std::u16string> text = entity->text;
    Expansion expansion(*this, text->size());
    XmlReader inner(context_, *text, line_, false);
    inner.readValueText(value, kEnd, line_);
  }

  ParseContext& context_;
  CharSource* source_ = nullptr;
  std::unique_ptr<CharSource> switched_;
  std::vector<char16_t> chunk_;
  std::u16string folded_;
  const char16_t* p_ = nullptr;
  const char16_t* end_ = nullptr;
  const char16_t* chunkBegin_ = nullptr;
  std::int64_t consumedBefore_ = 0;
  std::int64_t lineStart_ = 0;
  int line_;
  bool pendingLf_ = false;
  bool rawCr_ = false;
  bool dropMark_ = false;
  bool sourceDone_ = false;
  bool inSubset_ = false;
  std::optional<std::u16string> sourceFailure_;
  std::u16string name_;
  std::u16string referenceName_;
  std::vector<XmlAttribute> attributes_;  // of the start tag being read
};

namespace {

// Bytes 0x01..0x7F detect as switchable UTF-8 and decode one unit each, so
// such a buffer is read as text at once, without a call per character.
std::optional<std::u16string> asciiText(const QuorBuffer& buffer) {
  if (buffer.isWrapped()) return std::nullopt;
  const std::uint8_t* bytes = buffer.storage().data() + buffer.readIndex();
  std::u16string text(static_cast<std::size_t>(buffer.size()), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (bytes[i] == 0 || bytes[i] >= 0x80) return std::nullopt;
    text[i] = bytes[i];
  }
  return text;
}

}  // namespace

std::unique_ptr<XmlNode> parseXml(QuorBuffer& buffer) {
  if (std::optional<std::u16string> text = asciiText(buffer)) {
    try {
      ParseContext context;
      context.asciiBytes = true;
      auto tree = XmlReader(context, *text, 1, true).parseDocument();
      buffer.skip(buffer.size());
      return tree;
    } catch (const NeedsDecoder&) {
      // declared UTF-16 or UTF-32: the decoders read it as the declaration says
    } catch (const FormatError&) {
      buffer.skip(buffer.size());
      throw;
    }
  }
  std::unique_ptr<CharSource> decoder = decoderFor(std::nullopt, buffer);
  return parseXmlSource(*decoder);
}

std::unique_ptr<XmlNode> parseXmlString(std::u16string_view text) {
  ParseContext context;
  return XmlReader(context, text, 1, true).parseDocument();
}

std::unique_ptr<XmlNode> parseXmlSource(CharSource& source) {
  ParseContext context;
  return XmlReader(context, source).parseDocument();
}

}  // namespace quor
