/*
 * Renders the collected facts of a crash as text and passes it to a sink. A common header comes
 * first, then one of three bodies chosen by the exception code, then the module list. All text
 * runs through one DumpWriter with fixed buffers and no heap allocation of its own, since the heap
 * may be damaged by then. Addresses inside the program's image are printed relative to its base,
 * so they do not depend on where it was loaded.
 */
#include "runtime/emergency_dump.h"

#include <cstring>

namespace quor {

namespace {

// Collects the text in a fixed buffer and hands it to the sink in pieces.
class DumpWriter {
 public:
  // Two hex digits per byte: 4-byte words print as 8 digits, 8-byte words as 16, which is also the
  // most that fixed can hold.
  DumpWriter(DumpSink& sink, unsigned wordBytes) : sink_(sink), wordDigits_(wordBytes * 2) {}
  // The last partly filled buffer reaches the sink only here, so the sink must outlive the writer.
  ~DumpWriter() { flush(); }

  void text(const char* text) { bytes(text, std::strlen(text)); }
  void bytes(const char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      if (used_ == sizeof buffer_) flush();
      buffer_[used_++] = data[i];
    }
  }
  void lineEnd() { text("\r\n"); }
  void line(const char* content) {
    text(content);
    lineEnd();
  }
  // Exactly that many upper-case digits.
  void fixed(std::uint64_t value, unsigned digits) {
    // Filled from the lowest digit backwards; higher digits are cut off, so 0x1234 with two digits
    // gives "34".
    char out[16];
    for (unsigned i = digits; i-- > 0;) {
      out[i] = kDigits[value & 15];
      value >>= 4;
    }
    bytes(out, digits);
  }
  void fixed32(std::uint64_t value) { fixed(value, 8); }
  void fixedWord(std::uint64_t value) { fixed(value, wordDigits_); }
  // Upper case without leading zeros.
  void shortHex(std::uint64_t value) {
    // For 0x1A3 the shifts by 4 and 8 leave something and the shift by 12 does not, giving three
    // digits. Zero still prints one digit, and the limit of 16 keeps the shift below the full 64
    // bits, which would be undefined.
    unsigned digits = 1;
    while (digits < 16 && (value >> (4 * digits)) != 0) ++digits;
    fixed(value, digits);
  }
  void decimalNumber(std::int64_t value) {
    char out[24];
    std::size_t at = sizeof out;
    bool negative = value < 0;
    // Negating as unsigned also works for the smallest value, whose positive counterpart does not
    // fit the signed type. For -45 the loop writes 5, then 4, and the sign goes in front.
    std::uint64_t rest = negative ? 0 - static_cast<std::uint64_t>(value)
                                  : static_cast<std::uint64_t>(value);
    do {
      out[--at] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    if (negative) out[--at] = '-';
    bytes(out + at, sizeof out - at);
  }
  void flush() {
    if (used_ > 0) sink_.write(buffer_, used_);
    used_ = 0;
  }

 private:
  static constexpr char kDigits[] = "0123456789ABCDEF";
  DumpSink& sink_;
  const unsigned wordDigits_;
  char buffer_[512];
  std::size_t used_ = 0;
};

constexpr char kDeobfuscationLine[] =
    "(Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)";

// The limit is tested before the byte is read, so the text needs no terminator within it.
std::size_t boundedLength(const char* text, std::size_t limit) {
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

bool insideImage(const DumpFacts& facts, std::uint64_t address) {
  // Subtracting instead of adding base and size avoids an overflow near the top of the address
  // space. With base 0x400000 and size 0x1000, 0x400FFF is inside and 0x401000 is not.
  return address >= facts.imageBase && address - facts.imageBase < facts.imageSize;
}

void traceLine(DumpWriter& out, const DumpFacts& facts, std::uint64_t address) {
  if (insideImage(facts, address)) {
    // Address 0x401234 in an image based at 0x400000 prints as "@+0x1234".
    out.text("  at @+0x");
    out.shortHex(address - facts.imageBase);
  } else {
    out.text("  at 0x");
    out.fixedWord(address);
  }
  out.lineEnd();
}

// Reads two words per frame, so a frame must end at or below the base.
void frameWalk(DumpWriter& out, const DumpFacts& facts) {
  // Each frame must lie strictly above the one before, beginning at the stack limit, so a damaged
  // or circular chain still ends.
  std::uint64_t previous = facts.stackLimit;
  std::uint64_t frame = facts.framePointer;
  // With a base of 0x20000 and 4-byte words the highest frame is 0x1FFF8, whose second word ends
  // exactly at the base. A base too small for two words gives 0, and the loop does not run.
  const std::uint64_t highest = facts.stackBase >= 2 * facts.wordBytes
                                    ? facts.stackBase - 2 * facts.wordBytes
                                    : 0;
  while (facts.readWord != nullptr && frame % 4 == 0 && frame > previous && frame <= highest) {
    // The word at the frame holds the caller's frame and the next one the return address.
    std::uint64_t returnAddress = facts.readWord(frame + facts.wordBytes);
    // A return address points behind the call; one less lies within the call instruction and so
    // belongs to the calling line.
    if (returnAddress != 0) traceLine(out, facts, returnAddress - 1);
    previous = frame;
    frame = facts.readWord(frame);
  }
  out.line(kDeobfuscationLine);
}

void failureLines(DumpWriter& out, const DumpFacts& facts) {
  out.text("quorvella.J2C");
  out.decimalNumber(facts.failureKind);
  out.lineEnd();
  if (facts.failureMessage != nullptr) out.line(facts.failureMessage);
  for (std::size_t i = 0; i < facts.traceCount; ++i) {
    // Empty entries are skipped, and the others print unchanged, without the subtraction frameWalk
    // makes.
    if (facts.trace[i] != 0) traceLine(out, facts, facts.trace[i]);
  }
  if (facts.hasTrace) out.line(kDeobfuscationLine);
}

void panicLines(DumpWriter& out, const DumpFacts& facts) {
  out.text("Last error code: ");
  out.fixed32(facts.parameterCount > 1 ? facts.parameters[1] : 0);
  out.lineEnd();
  out.text("GC panic: ");
  if (facts.panicText != nullptr) {
    out.bytes(facts.panicText, boundedLength(facts.panicText, 200));
  }
  out.lineEnd();
  frameWalk(out, facts);
}

void registerLine(DumpWriter& out, const DumpFacts& facts, int first, const char* const* names) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out.text("  ");
    out.text(names[i]);
    out.text(" = ");
    out.fixedWord(facts.registers[first + i]);
  }
  out.lineEnd();
}

void faultLines(DumpWriter& out, const DumpFacts& facts) {
  for (std::size_t i = 0; i < facts.parameterCount; ++i) {
    out.text("Exception parameter: ");
    out.fixedWord(facts.parameters[i]);
    out.lineEnd();
  }
  static const char* const kNames32[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "ESP", "EBP"};
  static const char* const kNames64[] = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI", "RSP", "RBP"};
  // The registers must arrive in the order of these names, four to a line.
  const char* const* names = facts.wordBytes == 8 ? kNames64 : kNames32;
  registerLine(out, facts, 0, names);
  registerLine(out, facts, 4, names + 4);
  traceLine(out, facts, facts.faultAddress);
  frameWalk(out, facts);
}

bool containsHere(const DumpModule& module, bool hasHere, std::uint64_t here) {
  return hasHere && here >= module.base && here - module.base < module.size;
}

void moduleLines(DumpWriter& out, const DumpFacts& facts) {
  // The address to look for among the modules is the first trace entry for a failure, nothing for
  // a memory panic and the fault address otherwise.
  bool hasHere = true;
  std::uint64_t here = facts.faultAddress;
  if (facts.code == kFailureExceptionCode) {
    hasHere = facts.traceCount > 0;
    here = hasHere ? facts.trace[0] : 0;
  } else if (facts.code == kMemoryPanicCode) {
    hasHere = false;
  }
  out.text("List of loaded modules:");
  for (std::size_t i = 0; i < facts.moduleCount && i < kDumpModuleLimit; ++i) {
    const DumpModule& module = facts.modules[i];
    // Each entry starts its own line, which also ends the heading; the last one is ended after the
    // loop.
    out.text("\r\n  ");
    // A missing name marks a module whose details could not be read, so its base and size are not
    // printed.
    if (module.name == nullptr) {
      out.text("GetModuleInformation failed");
      continue;
    }
    out.fixedWord(module.base);
    out.text("..");
    // The end is inclusive: base 0x400000 with size 0x1000 prints 00400000..00400FFF for 4-byte
    // words.
    out.fixedWord(module.base + module.size - 1);
    out.text(": ");
    out.bytes(module.name, boundedLength(module.name, 50));
    // This mark explains the "@" in the trace lines. It takes precedence, so an address inside the
    // program's own image gets no "here" note.
    if (module.base == facts.imageBase) {
      out.text(" = @");
    } else if (containsHere(module, hasHere, here)) {
      out.text(" <- here is ");
      out.fixedWord(here);
    }
  }
  out.lineEnd();
}

}  // namespace

void writeDumpText(const DumpFacts& facts, DumpSink& sink) {
  DumpWriter out(sink, facts.wordBytes);
  out.line("QuorJ2C emergency dump from setupwincore (noHttpLog) 1103300");
  out.line("======================");
  out.text("In thread: ");
  out.fixed32(facts.threadId);
  out.lineEnd();
  out.text("Exception code: ");
  out.fixed32(facts.code);
  out.lineEnd();
  if (facts.code == kFailureExceptionCode) {
    failureLines(out, facts);
  } else if (facts.code == kMemoryPanicCode) {
    panicLines(out, facts);
  } else {
    faultLines(out, facts);
  }
  moduleLines(out, facts);
}

}  // namespace quor
