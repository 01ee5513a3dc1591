#include "win32/processes.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>

#include "support/expect_raises.h"
#include "win32/files.h"
#include "win32/handle_count.h"
#include "win32/helper_process.h"
#include "win32/os_error.h"
#include "win32/tokens.h"
#include "win32/wide.h"

namespace quor::win32 {
namespace {

using quor::testing::HelperProcess;
using quor::testing::helperPath;
using quor::testing::utf8;

class ProcessesTest : public quor::testing::HandleCountTest {};

TEST_F(ProcessesTest, CreatesWaitsAndReadsTheExitCode) {
  CreatedProcess child;
  createProcess(helperPath(), u"win32_test_helper exit 42", std::nullopt, std::nullopt, false,
                &child);
  WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(child.process)), 10000);
  EXPECT_EQ(exitCodeProcess(child.process), 42u);
  EXPECT_TRUE(closeHandle(child.process));
  EXPECT_TRUE(closeHandle(child.thread));
  EXPECT_FALSE(closeHandle(child.process));

  // Without handles out both are closed at once.
  createProcess(std::nullopt, u"\"" + helperPath() + u"\" exit 0", std::nullopt, std::nullopt,
                false, nullptr);
}

TEST_F(ProcessesTest, PassesEnvironmentAndFolder) {
  // The helper's module path length comes back as its exit code.
  HelperProcess child(u"modulename");
  EXPECT_EQ(child.exitCode(), helperPath().size());
  std::u16string environment = std::u16string(u"QUOR_X=1") + u'\0' + u'\0';
  CreatedProcess handles;
  createProcess(helperPath(), u"h exit 7", environment, std::u16string(u"C:\\"), false, &handles);
  WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handles.process)), 10000);
  EXPECT_EQ(exitCodeProcess(handles.process), 7u);
  closeHandle(handles.process);
  closeHandle(handles.thread);
}

TEST_F(ProcessesTest, FailedCreationRaisesTheCreationsError) {
  EXPECT_RAISES(createProcess(std::u16string(u"C:\\missing\\none.exe"), u"none", std::nullopt,
                              std::nullopt, false, nullptr),
                OsError, u"[3] " + systemMessage(ERROR_PATH_NOT_FOUND));
}

TEST_F(ProcessesTest, CreatesWithTheDesktopUsersToken) {
  std::int64_t own = openProcessToken(currentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE |
                                                            TOKEN_ASSIGN_PRIMARY);
  std::int64_t primary = duplicateToken(own, TOKEN_ALL_ACCESS, SecurityImpersonation, TokenPrimary);
  CreatedProcess child;
  createProcess(helperPath(), u"h exit 5", std::nullopt, std::nullopt, false, &child, primary);
  WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(child.process)), 10000);
  EXPECT_EQ(exitCodeProcess(child.process), 5u);
  closeHandle(child.process);
  closeHandle(child.thread);

  // Wine has CreateProcessWithTokenW; a system without it is shown through
  // the seam, which makes the lookup answer "missing".
  detail::simulateMissingCreateProcessWithToken(true);
  EXPECT_RAISES(createProcess(helperPath(), u"h exit 5", std::nullopt, std::nullopt, false,
                              nullptr, primary),
                OsError, u"[50] " + systemMessage(ERROR_NOT_SUPPORTED));
  // Without a token CreateProcessW serves.
  createProcess(helperPath(), u"h exit 0", std::nullopt, std::nullopt, false, nullptr);
  detail::simulateMissingCreateProcessWithToken(false);
  closeHandle(primary);
  closeHandle(own);
}

TEST_F(ProcessesTest, OpensTerminatesAndListsProcesses) {
  HelperProcess child(u"sleep 20000");
  DWORD id = GetProcessId(child.process());
  std::vector<std::uint32_t> ids = enumProcesses();
  EXPECT_NE(std::find(ids.begin(), ids.end(), GetCurrentProcessId()), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end());

  std::int64_t opened = openProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, false, id);
  EXPECT_EQ(exitCodeProcess(opened), kStillActive);
  terminateProcess(opened, 77);
  EXPECT_EQ(child.exitCode(), 77u);
  closeHandle(opened);
  try {
    openProcess(PROCESS_QUERY_INFORMATION, false, 0x7ffffff0);
    ADD_FAILURE() << "opened a process that does not exist";
  } catch (const OsError& failure) {
    EXPECT_NE(failure.code(), 0);
  }
  EXPECT_RAISES(exitCodeProcess(0), OsError, u"[6] " + systemMessage(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessesTest, ModuleFileNameGrowsPastItsFirstBuffer) {
  std::u16string own = moduleFileName();
  EXPECT_GT(own.size(), 30u);
  EXPECT_EQ(utf8(FilePath(own).name()), "processes_test.exe");
  EXPECT_EQ(moduleFileName(reinterpret_cast<std::intptr_t>(GetModuleHandleW(nullptr))), own);

  // Copies of the helper at paths of 29 and 30 characters: the first fits
  // the 30-character buffer with its NUL, the second needs the doubled one.
  std::u16string folder = u"C:\\qmfn";
  CreateDirectoryW(wide(folder), nullptr);
  for (std::size_t total : {29u, 30u, 31u, 60u, 61u}) {
    std::u16string path = folder + u"\\" + std::u16string(total - folder.size() - 5, u'h') + u".exe";
    ASSERT_EQ(path.size(), total);
    ASSERT_TRUE(CopyFileW(wide(helperPath()), wide(path), FALSE));
    {
      CreatedProcess handles;
      createProcess(path, u"h modulename", std::nullopt, std::nullopt, false, &handles);
      WaitForSingleObject(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handles.process)),
                          10000);
      EXPECT_EQ(exitCodeProcess(handles.process), total);
      closeHandle(handles.process);
      closeHandle(handles.thread);
    }
    DeleteFileW(wide(path));
  }
  RemoveDirectoryW(wide(folder));
}

TEST_F(ProcessesTest, MemoryCountersOfThisProcess) {
  MemoryCounters counters = memoryCounters(currentProcess());
  EXPECT_GT(counters.workingSetSize, 0);
  EXPECT_EQ(counters.size, static_cast<std::int64_t>(sizeof(PROCESS_MEMORY_COUNTERS)));
}

TEST_F(ProcessesTest, TokensTellElevationAndAccount) {
  std::int64_t token = openProcessToken(currentProcess(), TOKEN_QUERY);
  std::uint32_t type = tokenElevationType(token);
  EXPECT_TRUE(type >= 1 && type <= 3) << type;
  isTokenElevated(token);
  Bytes sid = tokenUserSid(token);
  ASSERT_GE(sid.size(), 8u);
  EXPECT_EQ(sid[0], 1);  // SID revision
  EXPECT_EQ(sid.size(), 8u + 4u * sid[1]);
  Account account;
  std::uint32_t use = lookupAccount(std::nullopt, sid, account);
  EXPECT_EQ(use, static_cast<std::uint32_t>(SidTypeUser));
  EXPECT_FALSE(account.name.empty());
  EXPECT_FALSE(account.domain.empty());
  closeHandle(token);
  EXPECT_RAISES(openProcessToken(0, TOKEN_QUERY), OsError,
                u"[6] " + systemMessage(ERROR_INVALID_HANDLE));
  Bytes unknownSid = {1, 1, 0, 0, 0, 0, 0, 5, 0x7f, 0x7f, 0x7f, 0x7f};
  bool raised = false;
  try {
    lookupAccount(std::nullopt, unknownSid, account);
  } catch (const OsError&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
}

}  // namespace
}  // namespace quor::win32
