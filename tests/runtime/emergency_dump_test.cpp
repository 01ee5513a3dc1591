#include "runtime/emergency_dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace quor {
namespace {

class StringSink final : public DumpSink {
 public:
  void write(const char* bytes, std::size_t length) override { text.append(bytes, length); }
  std::string text;
};

// A fake stack of 32-bit words at 0x1000..0x1040: frames at 0x1010 and
// 0x1020, the second's saved pointer leading back down (the walk stops).
std::uint64_t stackWords[16];
std::uint64_t readStack(std::uint64_t address) { return stackWords[(address - 0x1000) / 4]; }

const DumpModule kModules[] = {
    {0x77000000, 0x10000, "ntdll.dll"},
    {0, 0, nullptr},
    {0x00400000, 0x20000, "quorsetup.exe"},
};

DumpFacts faultFacts() {
  DumpFacts facts;
  facts.threadId = 0x2a;
  facts.code = 0xC0000005;
  facts.imageBase = 0x00400000;
  facts.imageSize = 0x20000;
  static const std::uint64_t parameters[] = {1, 0x20000};
  facts.parameters = parameters;
  facts.parameterCount = 2;
  for (int i = 0; i < 8; ++i) facts.registers[i] = 0x11111111u * (i + 1);
  facts.faultAddress = 0x00401234;
  facts.framePointer = 0x1010;
  facts.stackLimit = 0x1000;
  facts.stackBase = 0x1040;
  facts.readWord = &readStack;
  facts.modules = kModules;
  facts.moduleCount = 3;
  return facts;
}

constexpr char kHeader[] =
    "QuorJ2C emergency dump from setupwincore (noHttpLog) 1103300\r\n"
    "======================\r\n";

TEST(EmergencyDump, ProcessorFault) {
  std::memset(stackWords, 0, sizeof stackWords);
  stackWords[4] = 0x1020;      // frame 0x1010: saved pointer
  stackWords[5] = 0x00402001;  // its return address, inside the program
  stackWords[8] = 0x1008;      // frame 0x1020: points back down
  stackWords[9] = 0x77001001;  // outside the program
  StringSink sink;
  writeDumpText(faultFacts(), sink);
  EXPECT_EQ(sink.text,
            std::string(kHeader) +
                "In thread: 0000002A\r\n"
                "Exception code: C0000005\r\n"
                "Exception parameter: 00000001\r\n"
                "Exception parameter: 00020000\r\n"
                "EAX = 11111111  EBX = 22222222  ECX = 33333333  EDX = 44444444\r\n"
                "ESI = 55555555  EDI = 66666666  ESP = 77777777  EBP = 88888888\r\n"
                "  at @+0x1234\r\n"
                "  at @+0x2000\r\n"
                "  at 0x77001000\r\n"
                "(Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n"
                "List of loaded modules:\r\n"
                "  77000000..7700FFFF: ntdll.dll\r\n"
                "  GetModuleInformation failed\r\n"
                "  00400000..0041FFFF: quorsetup.exe = @\r\n");
}

TEST(EmergencyDump, FrameWalkStaysInsideTheStack) {
  std::memset(stackWords, 0, sizeof stackWords);
  DumpFacts facts = faultFacts();
  struct Case {
    std::uint64_t frame;
    std::uint64_t savedPointer;
    const char* lines;
  } cases[] = {
      {0x1012, 0, ""},                    // not aligned
      {0x1000, 0, ""},                    // not above the stack limit
      {0x103C, 0, ""},                    // its return address would lie at the base
      {0x1038, 0x2000, "  at 0x00000000\r\n"},  // the next pointer is beyond the base
  };
  for (const Case& c : cases) {
    std::memset(stackWords, 0, sizeof stackWords);
    if (c.frame == 0x1038) {
      stackWords[14] = c.savedPointer;
      stackWords[15] = 1;
    }
    facts.framePointer = c.frame;
    StringSink sink;
    writeDumpText(facts, sink);
    std::string walk = "  at @+0x1234\r\n" + std::string(c.lines) + "(Deobfuscation";
    EXPECT_NE(sink.text.find(walk), std::string::npos) << std::hex << c.frame << "\n" << sink.text;
  }
}

TEST(EmergencyDump, EscapedFailure) {
  DumpFacts facts;
  facts.threadId = 0x10;
  facts.code = kFailureExceptionCode;
  facts.imageBase = 0x00400000;
  facts.imageSize = 0x20000;
  facts.failureKind = 104;
  facts.failureMessage = "Gr\xC3\xBC\xC3\x9F" "e";
  static const std::uint64_t trace[] = {0x00401000, 0x77000010};
  facts.hasTrace = true;
  facts.trace = trace;
  facts.traceCount = 2;
  const DumpModule modules[] = {{0x77000000, 0x10000, "ntdll.dll"},
                                {0x00400000, 0x20000, "quorsetup.exe"}};
  facts.modules = modules;
  facts.moduleCount = 2;
  StringSink sink;
  writeDumpText(facts, sink);
  EXPECT_EQ(sink.text, std::string(kHeader) +
                           "In thread: 00000010\r\n"
                           "Exception code: EC5EBD11\r\n"
                           "quorvella.J2C104\r\n"
                           "Gr\xC3\xBC\xC3\x9F" "e\r\n"
                           "  at @+0x1000\r\n"
                           "  at 0x77000010\r\n"
                           "(Deobfuscation file: win32_i386_ansi:setupwincore-1103300.j2cmap)\r\n"
                           "List of loaded modules:\r\n"
                           "  77000000..7700FFFF: ntdll.dll\r\n"
                           "  00400000..0041FFFF: quorsetup.exe = @\r\n");

  // The first trace address marks its module; no trace, no deobfuscation line.
  static const std::uint64_t outside[] = {0x77000010};
  facts.trace = outside;
  facts.traceCount = 1;
  facts.failureKind = 89;
  facts.failureMessage = nullptr;
  sink.text.clear();
  writeDumpText(facts, sink);
  EXPECT_NE(sink.text.find("quorvella.J2C89\r\n  at 0x77000010\r\n(Deob"), std::string::npos);
  EXPECT_NE(sink.text.find("ntdll.dll <- here is 77000010\r\n"), std::string::npos);
  facts.hasTrace = false;
  facts.traceCount = 0;
  sink.text.clear();
  writeDumpText(facts, sink);
  EXPECT_NE(sink.text.find("quorvella.J2C89\r\nList of loaded modules:"), std::string::npos);
  EXPECT_EQ(sink.text.find("here is"), std::string::npos);
}

TEST(EmergencyDump, MemoryManagerPanicAndWideRegisters) {
  std::memset(stackWords, 0, sizeof stackWords);
  DumpFacts facts = faultFacts();
  facts.code = kMemoryPanicCode;
  std::string longText(300, 'x');
  static std::uint64_t parameters[2];
  parameters[0] = 0;
  parameters[1] = 8;
  facts.parameters = parameters;
  facts.panicText = longText.c_str();
  facts.framePointer = 0;
  StringSink sink;
  writeDumpText(facts, sink);
  EXPECT_NE(sink.text.find("Exception code: EBAD9C9C\r\nLast error code: 00000008\r\nGC panic: " +
                           std::string(200, 'x') + "\r\n(Deobfuscation"),
            std::string::npos)
      << sink.text;
  EXPECT_EQ(sink.text.find("EAX"), std::string::npos);

  facts = faultFacts();
  facts.wordBytes = 8;
  facts.framePointer = 0;
  facts.faultAddress = 0x7FF612345678;
  sink.text.clear();
  writeDumpText(facts, sink);
  EXPECT_NE(sink.text.find("RAX = 0000000011111111  RBX"), std::string::npos) << sink.text;
  EXPECT_NE(sink.text.find("Exception parameter: 0000000000020000\r\n"), std::string::npos);
  EXPECT_NE(sink.text.find("  at 0x00007FF612345678\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quor
