/*
 * Checks the named mutex and wait functions on real kernel objects. One test lets a helper process
 * own a mutex and steers it with two named events; the others stay within this process. An absent
 * name gives handle 0, a name held by another kind of object raises SystemFailure, and a wait that
 * times out raises nothing. The handles travel as 64-bit integers and are cast back for direct
 * Windows calls.
 */
#include "win32/mutexes.h"

#include <windows.h>

#include "support/expect_raises.h"
#include "win32/handle_count.h"
#include "win32/helper_process.h"
#include "win32/os_error.h"
#include "win32/processes.h"

namespace quor::win32 {
namespace {

using quor::testing::HelperProcess;
using quor::testing::NamedEvent;

class MutexesTest : public quor::testing::HandleCountTest {};

TEST_F(MutexesTest, AnotherProcessHoldsTheNamedMutex) {
  const std::u16string name = u"quor-test-mutex-cross";
  // Nobody has created the name yet, which is reported as 0 and not as a failure.
  EXPECT_EQ(openMutex(SYNCHRONIZE, false, name), 0);
  {
    NamedEvent ready(name + u"-ready");
    NamedEvent release(name + u"-release");
    HelperProcess holder(u"mutex " + name);
    // From here on the helper owns the mutex; without this wait the checks below would race with
    // its start.
    ASSERT_TRUE(ready.wait());

    std::int64_t opened = openMutex(SYNCHRONIZE, false, name);
    EXPECT_NE(opened, 0);
    bool exists = false;
    // Creating a name that exists yields another handle to the same mutex and sets exists to true.
    std::int64_t created = createMutex(name, std::nullopt, &exists, false, false);
    EXPECT_TRUE(exists);
    // A wait of zero milliseconds only asks for the state: the timeout shows that the helper still
    // owns the mutex.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(created)), 0),
              static_cast<DWORD>(WAIT_TIMEOUT));
    release.set();
    waitForObject(created, 10000);  // released by the holder
    // The successful wait made this thread the owner, so it has to release the mutex itself before
    // closing the handle.
    ReleaseMutex(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(created)));
    EXPECT_EQ(holder.exitCode(), 0u);
    closeHandle(created);
    closeHandle(opened);
  }
  // A named object lives as long as some handle to it is open. With the helper ended and both
  // handles closed, the name is gone again.
  EXPECT_EQ(openMutex(SYNCHRONIZE, false, name), 0);
}

TEST_F(MutexesTest, CreateAndOpenEdges) {
  EXPECT_EQ(openMutex(SYNCHRONIZE, false, std::nullopt), 0);
  // Starts as true so that a write by the call without a name would be noticed.
  bool exists = true;
  EXPECT_EQ(createMutex(std::nullopt, std::nullopt, &exists, false, false), 0);
  EXPECT_TRUE(exists);  // untouched without a call

  std::int64_t first = createMutex(u"quor-test-mutex-own", std::nullopt, &exists, true, false);
  EXPECT_FALSE(exists);
  // The exists pointer is optional; a null one is accepted.
  std::int64_t second = createMutex(u"quor-test-mutex-own", std::nullopt, nullptr, false, false);
  EXPECT_NE(second, 0);
  closeHandle(second);
  closeHandle(first);

  // An event of that name: the mutex namespace is shared, so both calls fail
  // with ERROR_INVALID_HANDLE, a SystemFailure.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"quor-test-not-a-mutex");
  EXPECT_RAISES(openMutex(SYNCHRONIZE, false, u"quor-test-not-a-mutex"), SystemFailure,
                u"[6] " + systemMessage(ERROR_INVALID_HANDLE));
  EXPECT_RAISES(createMutex(u"quor-test-not-a-mutex", std::nullopt, nullptr, false, false),
                SystemFailure, u"[6] " + systemMessage(ERROR_INVALID_HANDLE));
  CloseHandle(event);
}

TEST_F(MutexesTest, SecurityDescriptorBytesAreUsed) {
  // An absolute descriptor in self-relative form, with a null DACL.
  SECURITY_DESCRIPTOR absolute;
  InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE);
  DWORD size = 0;
  // This first call has no buffer and serves only to learn the size needed.
  MakeSelfRelativeSD(&absolute, nullptr, &size);
  Bytes descriptor(size);
  ASSERT_TRUE(MakeSelfRelativeSD(&absolute, descriptor.data(), &size));
  std::int64_t mutex = createMutex(u"quor-test-mutex-sd", descriptor, nullptr, false, false);
  EXPECT_NE(mutex, 0);
  closeHandle(mutex);
}

TEST_F(MutexesTest, WaitsReportTheirResultOrFail) {
  // Event a is unset and b is set. Both are manual-reset, so a wait that succeeds on b does not
  // clear it for the next one.
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  std::vector<std::int64_t> both = {reinterpret_cast<std::intptr_t>(a),
                                    reinterpret_cast<std::intptr_t>(b)};
  // Waiting for any of them returns the index of the set event, 1. Waiting for both runs into the
  // timeout because a is never set.
  EXPECT_EQ(waitForObjects(both, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(waitForObjects(both, true, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  waitForObject(both[0], 10);  // timing out is no failure
  EXPECT_RAISES(waitForObject(0, 0), SystemFailure, u"[6] " + systemMessage(ERROR_INVALID_HANDLE));
  EXPECT_RAISES(waitForObjects({0}, false, 0), SystemFailure,
                u"[6] " + systemMessage(ERROR_INVALID_HANDLE));
  CloseHandle(a);
  CloseHandle(b);
}

}  // namespace
}  // namespace quor::win32
