// The emergency dump's text: what a fault or an escaped failure leaves in
// "tmp-j2c.err". Formatted without allocating (fixed buffers, numbers by
// hand), so it works when memory is exhausted; the platform layer gathers
// the facts and owns the outputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quor {

// The platform exception that carries a failure, and the memory manager's
// fatal error.
inline constexpr std::uint32_t kFailureExceptionCode = 0xEC5EBD11;
inline constexpr std::uint32_t kMemoryPanicCode = 0xEBAD9C9C;
// Modules listed at most.
inline constexpr std::size_t kDumpModuleLimit = 50;

struct DumpModule {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  const char* name = nullptr;  // nullptr: its information could not be read
};

struct DumpFacts {
  unsigned wordBytes = 4;  // 4 on i686, 8 on x86-64: fixed width of addresses
  std::uint32_t threadId = 0;
  std::uint32_t code = 0;
  std::uint64_t imageBase = 0;  // the program's own module
  std::uint64_t imageSize = 0;

  // code kFailureExceptionCode
  int failureKind = 0;
  const char* failureMessage = nullptr;  // UTF-8; nullptr for none or out of memory
  bool hasTrace = false;
  const std::uint64_t* trace = nullptr;
  std::size_t traceCount = 0;

  // code kMemoryPanicCode (parameters: text address, last error) and every
  // other fault
  const std::uint64_t* parameters = nullptr;
  std::size_t parameterCount = 0;
  const char* panicText = nullptr;  // read up to its first zero, at most 200 bytes
  // eax, ebx, ecx, edx, esi, edi, esp, ebp (their 64-bit forms on x86-64)
  std::uint64_t registers[8] = {};
  std::uint64_t faultAddress = 0;

  // The frame walk: from framePointer while aligned, rising and below the
  // stack base; readWord reads one stack word inside [stackLimit, stackBase).
  std::uint64_t framePointer = 0;
  std::uint64_t stackLimit = 0;
  std::uint64_t stackBase = 0;
  std::uint64_t (*readWord)(std::uint64_t address) = nullptr;

  // In the order printed (the platform's list reversed), at most kDumpModuleLimit.
  const DumpModule* modules = nullptr;
  std::size_t moduleCount = 0;
};

class DumpSink {
 public:
  virtual ~DumpSink() = default;
  // Errors are the sink's to ignore.
  virtual void write(const char* bytes, std::size_t length) = 0;
};

void writeDumpText(const DumpFacts& facts, DumpSink& sink);

}  // namespace quor
