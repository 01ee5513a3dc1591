// Thread-local data and the loader's TLS callbacks in a program linked with
// the build's linker script, which keeps them inside .data: the loader finds
// both only through the TLS directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr int kSeen = 64;

struct ThreadsSeen {
  std::atomic<DWORD> ids[kSeen] = {};
  std::atomic<int> count{0};

  void note(DWORD id) { ids[count++ % kSeen] = id; }
  bool holds(DWORD id) const {
    return std::any_of(std::begin(ids), std::end(ids), [id](const auto& seen) { return seen == id; });
  }
};

ThreadsSeen attached, detached;

void NTAPI onThread(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) attached.note(GetCurrentThreadId());
  if (reason == DLL_THREAD_DETACH) detached.note(GetCurrentThreadId());
}

std::atomic<int> destroyed{0};

struct Counted {
  ~Counted() { ++destroyed; }
  int value = 0;
};

thread_local int perThread = 7;
thread_local Counted counted;

}  // namespace

// One of the image's TLS callbacks, between the runtime's own.
extern "C" {
__attribute__((used, section(".CRT$XLM"))) PIMAGE_TLS_CALLBACK quorTestTlsCallback = onThread;
}

TEST(ThreadLocalTest, EachThreadHasItsOwnCopyAndItsDestructorRunsAtItsEnd) {
  perThread = 1;
  int seen = 0;
  const int before = destroyed;
  std::thread([&] {
    seen = perThread;
    perThread = 2;
    counted.value = 3;
  }).join();
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(perThread, 1);
  EXPECT_EQ(destroyed, before + 1);
}

TEST(ThreadLocalTest, TheLoaderCallsTheImagesCallbackAsEachThreadStartsAndEnds) {
  DWORD worker = 0;
  std::thread([&] { worker = GetCurrentThreadId(); }).join();
  EXPECT_TRUE(attached.holds(worker));
  EXPECT_TRUE(detached.holds(worker));
}
