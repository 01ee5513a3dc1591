#include "win32/runtime_support.h"

#include <windows.h>
#include <malloc.h>
#include <psapi.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "formats/charsets.h"
#include "runtime/emergency_dump.h"
#include "runtime/log_configuration.h"
#include "runtime/monotonic_clock.h"
#include "runtime/text.h"
#include "runtime/threads.h"
#include "runtime/timed_wait.h"
#include "runtime/wall_clock.h"
#include "runtime/log.h"
#include "win32/late_bound.h"
#include "win32/log_destinations.h"
#include "win32/os_error.h"
#include "win32/processes.h"
#include "win32/window_procedure_failure.h"

namespace quor::win32 {

namespace {

// winmm and psapi are not among the libraries the system always maps from
// its own folder, so they are bound late from there; the dump's functions
// are looked up when the handlers are installed, never during a dump, and
// taken from kernel32 where it has them (Windows 7 on; psapi only forwards).
using TimeGetTimeFunction = DWORD WINAPI();
using TimeBeginPeriodFunction = UINT WINAPI(UINT);
using EnumModulesFunction = BOOL WINAPI(HANDLE, HMODULE*, DWORD, DWORD*);
using ModuleInformationFunction = BOOL WINAPI(HANDLE, HMODULE, MODULEINFO*, DWORD);
using ModuleBaseNameFunction = DWORD WINAPI(HANDLE, HMODULE, LPSTR, DWORD);

using SystemTimeFunction = VOID WINAPI(LPFILETIME);

LateBoundFunction<TimeGetTimeFunction> timeGetTime(u"winmm.dll", "timeGetTime");
LateBoundFunction<TimeBeginPeriodFunction> timeBeginPeriod(u"winmm.dll", "timeBeginPeriod");
// Windows 8 and later; what the C runtime's clock reads where it exists.
LateBoundFunction<SystemTimeFunction> preciseSystemTime(u"kernel32.dll",
                                                        "GetSystemTimePreciseAsFileTime");
LateBoundFunction<EnumModulesFunction> enumProcessModules(u"kernel32.dll", "K32EnumProcessModules",
                                                          u"psapi.dll", "EnumProcessModules");
LateBoundFunction<ModuleInformationFunction> moduleInformation(u"kernel32.dll",
                                                               "K32GetModuleInformation",
                                                               u"psapi.dll",
                                                               "GetModuleInformation");
LateBoundFunction<ModuleBaseNameFunction> moduleBaseName(u"kernel32.dll", "K32GetModuleBaseNameA",
                                                         u"psapi.dll", "GetModuleBaseNameA");

std::uint64_t address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

std::uint32_t platformMillis() {
  static TimeGetTimeFunction* const function = timeGetTime.get();
  return function != nullptr ? function() : GetTickCount();
}

// 1 ms for the rest of the process's life.
void askFineTimer() {
  if (TimeBeginPeriodFunction* function = timeBeginPeriod.get()) function(1);
}

// The system time in milliseconds since 1970 without the standard clock's
// three 64-bit divisions (library calls on i686): within 429 s of a kept
// millisecond a 32-bit division does. Concurrent callers may store different
// bases; each is a true reading, so any of them serves.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000;  // 100 ns since 1601
std::atomic<std::int64_t> baseMillis{0};

std::int64_t systemTimeMillis() {
  static SystemTimeFunction* const read = preciseSystemTime.get();
  FILETIME now;
  (read != nullptr ? read : &GetSystemTimeAsFileTime)(&now);
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  const std::int64_t base = baseMillis.load(std::memory_order_relaxed);
  const std::uint64_t since = ticks - (static_cast<std::uint64_t>(base) * 10000 + kUnixEpochTicks);
  if (since <= 0xFFFFFFFFu) return base + static_cast<std::uint32_t>(since) / 10000;
  const auto sinceEpoch = static_cast<std::int64_t>(ticks - kUnixEpochTicks);
  const std::int64_t millis = sinceEpoch / 10000 - (sinceEpoch % 10000 < 0 ? 1 : 0);
  baseMillis.store(millis, std::memory_order_relaxed);
  return millis;
}

struct Image {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
};

Image programImage() {
  auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return {address(base), nt->OptionalHeader.SizeOfImage};
}

std::u16string moduleBaseNameOf(HMODULE module) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  std::u16string text(reinterpret_cast<const char16_t*>(path), length);
  std::size_t slash = text.find_last_of(u"\\/");
  return slash == std::u16string::npos ? text : text.substr(slash + 1);
}

void shutdownProcessLog() { shutdownLog(); }

// The uncaught-failure path ends the process without static destructors,
// which other threads might still need; the log's last records go first.
[[noreturn]] void exitAfterLog(int code) {
  writeOutLogFileBuffer();
  std::_Exit(code);
}

std::u16string threadStartErrorText(const std::u16string& name) {
  const std::int64_t code = lastError();
  return code != 0 ? systemErrorText(name, code) : u"";
}

[[noreturn]] void dumpEscaped(std::exception_ptr escaped) noexcept;

}  // namespace

std::optional<StackTrace> captureStackTrace() {
  constexpr ULONG kChunk = 62;  // the most older systems take per call
  StackTrace trace;
  void* frames[kChunk];
  for (ULONG skip = 1;;) {
    USHORT got = RtlCaptureStackBackTrace(skip, kChunk, frames, nullptr);
    // A null frame stays 0, which the texts pass over.
    for (USHORT i = 0; i < got; ++i) {
      trace.push_back(frames[i] != nullptr ? address(frames[i]) - 1 : 0);
    }
    if (got < kChunk) return trace;
    skip += got;
  }
}

std::u16string codeLocation(std::uint64_t location) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(location)),
                          &module)) {
    return u"0x" + hex64(location);
  }
  std::u16string offset = u"+0x" + hex64(location - address(module));
  if (module == GetModuleHandleW(nullptr)) return u"@" + offset;
  return moduleBaseNameOf(module) + offset;
}

std::u16string memoryFigures() {
  std::int64_t workingSet = 0;
  try {
    workingSet = memoryCounters(currentProcess()).workingSetSize;
  } catch (const Failure&) {
  }
  std::int64_t heap = 0, free = 0;
  _HEAPINFO entry{};
  while (_heapwalk(&entry) == _HEAPOK) {
    heap += static_cast<std::int64_t>(entry._size);
    if (entry._useflag == _FREEENTRY) free += static_cast<std::int64_t>(entry._size);
  }
  return u"Platform: " + decimal(workingSet) + u". Heap: " + decimal(heap) + u" with " +
         decimal(free) + u" free";
}

std::u16string systemErrorText(const std::optional<std::u16string>& name, std::int64_t code) {
  return formatSystemError(name, code, code == kNoSystemCode ? u"" : systemMessage(code));
}

void setCurrentThreadPriority(int priority) {
  int mapped = THREAD_PRIORITY_NORMAL;
  if (priority <= 1) {
    mapped = THREAD_PRIORITY_LOWEST;
  } else if (priority <= 4) {
    mapped = THREAD_PRIORITY_BELOW_NORMAL;
  } else if (priority >= 10) {
    mapped = THREAD_PRIORITY_HIGHEST;
  } else if (priority >= 6) {
    mapped = THREAD_PRIORITY_ABOVE_NORMAL;
  }
  SetThreadPriority(GetCurrentThread(), mapped);
}

void initRuntimeSupport() {
  outOfMemoryFailure();
  setWallClockSource(&systemTimeMillis);
  processStartTime();
  setStackCapture(&captureStackTrace);
  setLocationResolver(&codeLocation);
  setMillisCounter(&platformMillis);
  setFineTimerRequest(&askFineTimer);
  UncaughtHooks hooks;
  hooks.shutdownLog = &shutdownProcessLog;
  hooks.exitProcess = &exitAfterLog;
  hooks.memoryFigures = &memoryFigures;
  setUncaughtHooks(hooks);
  setThreadPriorityHook(&setCurrentThreadPriority);
  setThreadStartErrorText(&threadStartErrorText);
  // Window procedures end in the dump whether or not the fault handlers are on.
  setWindowProcedureFailureHandler(&dumpEscaped);
}

// ---- the emergency dump -------------------------------------------------

namespace {

std::atomic<bool> handlersInstalled{false};
std::atomic<DWORD> dumpingThread{0};
std::atomic<void (*)()> dumpStartedHook{nullptr};

// The first thread to arrive writes the dump, after the log's buffered
// records; any other ends at once. The writer faulting again inside the
// dump ends the process.
void claimDump() {
  DWORD self = GetCurrentThreadId();
  DWORD expected = 0;
  if (dumpingThread.compare_exchange_strong(expected, self)) {
    writeOutLogFileBuffer();
    if (void (*hook)() = dumpStartedHook.load()) hook();
    return;
  }
  if (expected == self) TerminateProcess(GetCurrentProcess(), 127);
  ExitThread(127);
}

class HandleSink final : public DumpSink {
 public:
  HandleSink(HANDLE file, HANDLE error) : file_(file), error_(error) {}
  bool empty() const { return file_ == INVALID_HANDLE_VALUE && error_ == INVALID_HANDLE_VALUE; }
  void write(const char* bytes, std::size_t length) override {
    DWORD written;
    if (file_ != INVALID_HANDLE_VALUE) WriteFile(file_, bytes, static_cast<DWORD>(length), &written, nullptr);
    if (error_ != INVALID_HANDLE_VALUE) WriteFile(error_, bytes, static_cast<DWORD>(length), &written, nullptr);
  }

 private:
  HANDLE file_;
  HANDLE error_;
};

// Standard error takes the dump when it is a console or a pipe, never a file.
HANDLE dumpErrorHandle() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  DWORD mode;
  if (GetConsoleMode(error, &mode) || GetFileType(error) == FILE_TYPE_PIPE) return error;
  return INVALID_HANDLE_VALUE;
}

// Static: the dump allocates nothing.
HMODULE moduleHandles[1024];
DumpModule dumpModules[kDumpModuleLimit];
char moduleNames[kDumpModuleLimit][64];

std::size_t collectModules() {
  EnumModulesFunction* enumerate = enumProcessModules.get();
  ModuleInformationFunction* information = moduleInformation.get();
  ModuleBaseNameFunction* baseName = moduleBaseName.get();
  DWORD needed = 0;
  HANDLE process = GetCurrentProcess();
  if (enumerate == nullptr || !enumerate(process, moduleHandles, sizeof moduleHandles, &needed)) {
    return 0;
  }
  std::size_t count = needed / sizeof(HMODULE);
  if (count > 1024) count = 1024;
  std::size_t listed = 0;
  for (std::size_t i = count; i-- > 0 && listed < kDumpModuleLimit; ++listed) {
    DumpModule& module = dumpModules[listed];
    MODULEINFO info{};
    module = DumpModule{};
    if (information == nullptr || !information(process, moduleHandles[i], &info, sizeof info)) {
      continue;
    }
    module.base = address(info.lpBaseOfDll);
    module.size = info.SizeOfImage;
    char* name = moduleNames[listed];
    name[0] = '\0';
    if (baseName != nullptr) baseName(process, moduleHandles[i], name, sizeof moduleNames[0]);
    module.name = name;
  }
  return listed;
}

std::uint64_t readStackWord(std::uint64_t at) {
  return *reinterpret_cast<const std::uintptr_t*>(static_cast<std::uintptr_t>(at));
}

// Fills the facts every dump shows and writes it; false with no output.
bool writeDump(DumpFacts& facts) {
  HANDLE file = CreateFileW(L"tmp-j2c.err", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HandleSink sink(file, dumpErrorHandle());
  if (sink.empty()) return true;
  Image image = programImage();
  facts.wordBytes = sizeof(void*);
  facts.threadId = GetCurrentThreadId();
  facts.imageBase = image.base;
  facts.imageSize = image.size;
  facts.modules = dumpModules;
  facts.moduleCount = collectModules();
  writeDumpText(facts, sink);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return true;
}

// GCC takes the segment read of NtCurrentTeb for an access to an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
const NT_TIB* threadInformationBlock() { return reinterpret_cast<const NT_TIB*>(NtCurrentTeb()); }
#pragma GCC diagnostic pop

std::uint64_t faultParameters[EXCEPTION_MAXIMUM_PARAMETERS];

void fillFault(DumpFacts& facts, const EXCEPTION_POINTERS& pointers) {
  const EXCEPTION_RECORD& record = *pointers.ExceptionRecord;
  const CONTEXT& context = *pointers.ContextRecord;
  facts.code = record.ExceptionCode;
  facts.parameterCount = record.NumberParameters;
  if (facts.parameterCount > EXCEPTION_MAXIMUM_PARAMETERS) {
    facts.parameterCount = EXCEPTION_MAXIMUM_PARAMETERS;
  }
  for (std::size_t i = 0; i < facts.parameterCount; ++i) {
    faultParameters[i] = record.ExceptionInformation[i];
  }
  facts.parameters = faultParameters;
  if (facts.code == kMemoryPanicCode && facts.parameterCount > 0) {
    facts.panicText = reinterpret_cast<const char*>(record.ExceptionInformation[0]);
  }
  facts.faultAddress = address(record.ExceptionAddress);
#if defined(_WIN64)
  const DWORD64 registers[8] = {context.Rax, context.Rbx, context.Rcx, context.Rdx,
                                context.Rsi, context.Rdi, context.Rsp, context.Rbp};
  facts.framePointer = context.Rbp;
#else
  const DWORD registers[8] = {context.Eax, context.Ebx, context.Ecx, context.Edx,
                              context.Esi, context.Edi, context.Esp, context.Ebp};
  facts.framePointer = context.Ebp;
#endif
  for (int i = 0; i < 8; ++i) facts.registers[i] = registers[i];
  const NT_TIB* tib = threadInformationBlock();
  facts.stackLimit = address(tib->StackLimit);
  facts.stackBase = address(tib->StackBase);
  facts.readWord = &readStackWord;
}

// libgcc's own exceptions (x86-64 throws through SEH): a throw no frame
// catches must come back to the C++ runtime, which then terminates.
bool isCppThrow(const EXCEPTION_RECORD& record) {
  return (record.ExceptionCode & 0x20FFFFFF) == 0x20474343 &&
         (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0;
}

LONG WINAPI unhandledFilter(EXCEPTION_POINTERS* pointers) {
  if (isCppThrow(*pointers->ExceptionRecord)) return EXCEPTION_CONTINUE_EXECUTION;
  if (!writeEmergencyDump(pointers, true)) return EXCEPTION_CONTINUE_SEARCH;
  endAfterDump();
}

// The failure's message as UTF-8, cut to fit: the dump allocates nothing.
char failureMessageBytes[4096];

[[noreturn]] void dumpKind(FailureKind kind, const char* message, const StackTrace* trace) {
  claimDump();
  DumpFacts facts;
  facts.code = kFailureExceptionCode;
  facts.failureKind = static_cast<int>(kind);
  facts.failureMessage = message;
  if (trace != nullptr) {
    facts.hasTrace = true;
    facts.trace = trace->data();
    facts.traceCount = trace->size();
  }
  writeDump(facts);
  endAfterDump();
}

[[noreturn]] void dumpFailure(const Failure& failure) {
  const char* message = nullptr;
  // An out-of-memory failure's message is not read.
  if (failure.kind() != FailureKind::MemoryExhausted && failure.hasMessage()) {
    std::size_t length = encodeUtf8Prefix(failure.message(), failureMessageBytes,
                                          sizeof failureMessageBytes - 1);
    failureMessageBytes[length] = '\0';
    message = failureMessageBytes;
  }
  const auto& trace = failure.stackTrace();
  dumpKind(failure.kind(), message, trace ? &*trace : nullptr);
}

// A failure that escaped everything, or a window procedure: its kind,
// message and trace in the dump, then exit code 127. Nothing is made for
// it: a std::exception shows as a RuntimeFailure with its own text.
[[noreturn]] void dumpEscaped(std::exception_ptr escaped) noexcept {
  try {
    if (escaped) std::rethrow_exception(escaped);
  } catch (const Failure& failure) {
    dumpFailure(failure);
  } catch (const std::bad_alloc&) {
    dumpFailure(outOfMemoryFailure());
  } catch (const std::exception& other) {
    dumpKind(FailureKind::Runtime, other.what(), nullptr);
  } catch (...) {
  }
  dumpKind(FailureKind::Internal, nullptr, nullptr);
}

// A failure that escaped everything is logged before the dump, when it can be.
[[noreturn]] void onTerminate() {
  std::exception_ptr escaped = std::current_exception();
  try {
    reportEscapedFailure(escaped, [](const Failure& failure) {
      logThrowable(failure, u"Escaped every handler; the emergency dump follows", kLevelError);
    });
  } catch (...) {
  }
  dumpEscaped(escaped);
}

}  // namespace

void installFaultHandlers() {
  enumProcessModules.get();
  moduleInformation.get();
  moduleBaseName.get();
  SetUnhandledExceptionFilter(&unhandledFilter);
  std::set_terminate(&onTerminate);
  handlersInstalled = true;
}

bool faultHandlersInstalled() { return handlersInstalled; }

bool writeEmergencyDump(const void* exceptionPointers, bool onlyWithHandlers) {
  if (onlyWithHandlers && !handlersInstalled) return false;
  claimDump();
  DumpFacts facts;
  fillFault(facts, *static_cast<const EXCEPTION_POINTERS*>(exceptionPointers));
  return writeDump(facts);
}

void endAfterDump() {
  TerminateProcess(GetCurrentProcess(), 127);
  ExitProcess(127);
}

void detail::setDumpStartedHook(void (*hook)()) { dumpStartedHook = hook; }

}  // namespace quor::win32

// Why this exists: the C++ runtime's own default terminate handler names the
// escaping exception's type on standard error, which a GUI program does not
// have, and it alone links the name demangler and the C runtime's printf
// (about 60 KB of the program). Defined here, the runtime's copy is never
// linked; the handler installFaultHandlers sets replaces this one, and
// without it (QUORVELLA_LOG=nohandler) the process ends as the runtime's
// would after printing.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
