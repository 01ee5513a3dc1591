// Programs of the same user beside the installer on the desktop, played by
// neighbour.exe (and a copy of the demo client): a name of the markers held
// by an event, handle requests with a forged sending window, a browser
// storage filled far beyond what the browsers write, and a program named
// like the client running from another folder. None of them may stop the
// installer, blind it or make it close or end what is not its own.
#include <future>
#include <string>
#include <vector>

#include "e2e/support/e2e_installation.h"
#include "e2e/support/owned_process.h"
#include "tests/win32/displayless_driver.h"
#include "tests/win32/ui_driver.h"

namespace quor::e2e {
namespace {

constexpr const wchar_t* kAgreement = L"-eulaaccepted:1004130.en";
constexpr const wchar_t* kAgreementCaption = L"Quorvella End User License Agreement";

std::wstring besideTests(const std::wstring& name) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

std::wstring tempFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
}

// A program of the test's own, ended (if it still runs) when it goes.
class Program : public OwnedProcess {
 public:
  Program(const std::wstring& executable, const std::wstring& arguments)
      : OwnedProcess(L"\"" + executable + L"\" " + arguments) {
    EXPECT_TRUE(started()) << utf8(executable + L" " + arguments);
  }
};

class Neighbour : public Program {
 public:
  explicit Neighbour(const std::wstring& arguments)
      : Program(besideTests(L"neighbour.exe"), arguments) {}
};

// A run of the installer with its log in a scratch folder of its own.
struct LoggedRun {
  DWORD exitCode;
  std::string log;
};

LoggedRun runLogged(const std::wstring& arguments) {
  const std::wstring folder = tempFolder(L"neighbours-log");
  removeTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  LoggedRun run{runSetup(arguments + L" -logfile", setupPath(), folder), ""};
  for (const std::wstring& name : namesMatching(folder + L"\\log_*.txt")) {
    run.log += readFile(folder + L"\\" + name);
  }
  removeTree(folder);
  return run;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

bool eventExists(const std::wstring& name) {
  for (int i = 0; i < 200; ++i) {
    if (HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str())) {
      CloseHandle(event);
      return true;
    }
    Sleep(50);
  }
  return false;
}

bool mutexExists(const std::wstring& name) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex != nullptr) CloseHandle(mutex);
  return mutex != nullptr;
}

// An event holding the name of the install marker is another installer; one
// holding the client's running marker is a client that does not answer: the
// bounded wait, then the run goes on. Install and uninstall alike.
TEST_F(Install, MarkerNamesHeldByAnEvent) {
  struct Case {
    const wchar_t* name;
    bool uninstall;
    DWORD exitCode;
    const char* logged;
  };
  const char* const markerHeld =
      "The name QuorvellaClientUninstall is held by an object that is not a mutex; another "
      "program holds the install marker, so we act as if another installation is running";
  const char* const clientHeld =
      "The name QuorvellaClientRunning is held by an object that is not a mutex; we count it "
      "as a client that does not answer";
  const Case cases[] = {
      {L"QuorvellaClientUninstall", false, 500, markerHeld},
      {L"QuorvellaClientUninstall", true, 500, markerHeld},
      {L"QuorvellaClientRunning", false, 100, clientHeld},
      {L"QuorvellaClientRunning", true, 100, clientHeld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.name) + (c.uninstall ? " uninstall" : " install"));
    removeInstallation();
    if (c.uninstall) {
      ASSERT_EQ(runSetup(std::wstring(L"-silent ") + kAgreement), 100u);
      clientCommandLine();  // the client it started is up, and can be ended
      endDemoClients();
    }
    Neighbour holder(L"event " + std::wstring(c.name));
    ASSERT_TRUE(eventExists(c.name));
    const LoggedRun run =
        runLogged(c.uninstall ? L"-silent -uninstall" : std::wstring(L"-silent ") + kAgreement);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.log;
    EXPECT_GE(occurrences(run.log, c.logged), 1u) << run.log;
    const bool installed = exists(installFolder() + L"\\QuorvellaClient.exe");
    EXPECT_EQ(installed, c.uninstall == (c.exitCode == 500));
    if (c.exitCode == 100) {
      EXPECT_EQ(occurrences(run.log, "Will try to kill everybody else the hard way."), 1u);
      EXPECT_EQ(occurrences(run.log, "Did not find anyone to kill"), 1u);
    }
  }
}

// While the agreement dialog shows, a neighbour sends it handle requests
// for every small handle value, naming the installer itself (the dialog's
// window as the sender) or a third program (a window of that program as the
// sender). Nothing is
// closed: the install marker still keeps a second installer out (500), the
// third program keeps its mutex, and the dialog goes on to install.
TEST_F(Install, ForgedHandleRequestsCloseNothing) {
  struct Case {
    const char* name;
    bool bystander;
    const char* logged;
  };
  const Case cases[] = {
      {"naming the installer", false, ": that is this process"},
      {"naming a third program", true, ", which is not the product's client"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    removeInstallation();
    const std::wstring bystanderName = L"quor-neighbour-bystander";
    Neighbour bystander(L"mutex " + bystanderName);
    for (int i = 0; i < 100 && !mutexExists(bystanderName); ++i) Sleep(50);
    auto first = std::async(std::launch::async, [] { return runLogged(L""); });
    Neighbour forger(L"forge \"" + std::wstring(kAgreementCaption) + L"\" " +
                     (c.bystander ? std::to_wstring(bystander.id()) : std::wstring(L"owner")));
    ASSERT_EQ(forger.finish(60000), 0u);
    EXPECT_EQ(runSetup(std::wstring(L"-silent ") + kAgreement), 500u);
    EXPECT_TRUE(mutexExists(bystanderName));
    const testing::DriverResult driven = testing::runDriver(
        u"--timeout 30000 \"Quorvella End User License Agreement\" press Accept");
    EXPECT_EQ(driven.exitCode, 0u) << driven.output;
    const LoggedRun run = first.get();
    EXPECT_EQ(run.exitCode, 100u) << run.log;
    EXPECT_GE(occurrences(run.log, "Ignores a copy-data request of kind 5 naming process "), 1u);
    EXPECT_GE(occurrences(run.log, c.logged), 1u) << run.log.substr(0, 4000);
    EXPECT_TRUE(exists(installFolder() + L"\\QuorvellaClient.exe"));
  }
}

// A Silverlight storage filled by another program: the walk stops at its
// bound with one line, and the agreement on the command line installs.
TEST_F(Install, FilledBrowserStorageIsWalkedWithinItsBounds) {
  struct Case {
    const char* name;
    int count;
    int bytes;
    const wchar_t* layout;
    const char* bound;
  };
  const Case cases[] = {
      {"large site files", 2000, 65535, L"sites", "16777216 bytes read"},
      {"many files", 21000, 0, L"flat", "20000 files and folders"},
  };
  const std::wstring silverlight = folderOf(0x1C) + L"\\Microsoft\\Silverlight";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    removeInstallation();
    removeTree(silverlight);
    CreateDirectoryW(silverlight.c_str(), nullptr);
    Neighbour planter(L"plant \"" + silverlight + L"\\is\" " + std::to_wstring(c.count) + L" " +
                      std::to_wstring(c.bytes) + L" " + c.layout);
    ASSERT_EQ(planter.finish(300000), 0u);
    const LoggedRun run = runLogged(std::wstring(L"-silent ") + kAgreement);
    removeTree(silverlight);
    EXPECT_EQ(run.exitCode, 100u) << run.log.substr(0, 4000);
    EXPECT_EQ(occurrences(run.log, "The browser storage holds more than we look at; we stopped "
                                   "after " +
                                       std::string(c.bound) + " and pass the rest over"),
              1u);
    EXPECT_EQ(registryText(kProductKey + L"\\Demo Version", L"EulaMethod"), L"installercmdline");
  }
}

// A program named like the client, with the client's markers, running from
// another folder: the stop asks, waits its 11 s, passes it over with a line
// and installs; the program still runs.
TEST_F(Install, AProgramNamedLikeTheClientElsewhereIsLeftRunning) {
  testing::useDisplaylessDriver();
  const std::wstring elsewhere = tempFolder(L"elsewhere");
  removeTree(elsewhere);
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  const std::wstring lookAlike = elsewhere + L"\\QuorvellaClient.exe";
  ASSERT_TRUE(CopyFileW(besideTests(L"QuorvellaClient.exe").c_str(), lookAlike.c_str(), FALSE));
  {
    Program client(lookAlike, L"-hang");
    for (int i = 0; i < 100 && !clientRunning(); ++i) Sleep(50);
    ASSERT_TRUE(clientRunning());
    const LoggedRun run = runLogged(std::wstring(L"-silent ") + kAgreement);
    EXPECT_EQ(run.exitCode, 100u) << run.log;
    EXPECT_EQ(occurrences(run.log, "Process " + std::to_string(client.id()) + " runs " +
                                       utf8(lookAlike) +
                                       ", which is not one of our programs; we leave it alone"),
              1u)
        << run.log;
    EXPECT_TRUE(client.running());
  }
  removeTree(elsewhere);
}

}  // namespace
}  // namespace quor::e2e
