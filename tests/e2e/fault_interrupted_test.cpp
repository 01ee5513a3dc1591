// The real quorsetup.exe interrupted and raced: killed at points spread over
// a measured run (a fresh install and a reinstall over a running client),
// each followed by a silent run that must leave exactly a clean
// installation; and eight installers for the same group started at once,
// whose logs must show that only one wrote at a time.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "e2e/support/e2e_installation.h"
#include "e2e/support/installation_snapshot.h"

namespace quor::e2e {
namespace {

std::int64_t wallMillis() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  std::int64_t ticks = (std::int64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  return ticks / 10000 - 11644473600000;
}

std::vector<std::wstring> logFolders;

// A folder of the test's own for one run's log files (the installer writes
// them into its working folder).
std::wstring logFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"quor-fault-" + name;
  removeTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  logFolders.push_back(folder);
  return folder;
}

struct Started {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  std::int64_t startMillis = 0;  // just before the process was created
};

// Console log records go out one write each, so a console file shows
// everything a killed run logged; the log file holds back what came less
// than 10 ms after its last flush.
struct StartOptions {
  bool suspended = false;
  std::wstring consoleFile;  // empty: the log file in the working folder
};

// This process's environment with QUORVELLA_LOG=console added.
std::vector<wchar_t> consoleEnvironment() {
  std::vector<wchar_t> block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != 0; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"QUORVELLA_LOG=", 14) == 0) continue;
    block.insert(block.end(), entry, entry + wcslen(entry) + 1);
  }
  FreeEnvironmentStringsW(strings);
  const std::wstring added = L"QUORVELLA_LOG=console";
  block.insert(block.end(), added.begin(), added.end());
  block.push_back(0);
  block.push_back(0);
  return block;
}

Started startSetup(const std::wstring& workingFolder, const StartOptions& options = {}) {
  std::wstring line = L"\"" + setupPath() + L"\" -silent -eulaaccepted:1004130.en";
  if (options.consoleFile.empty()) line += L" -logfile";
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE console = INVALID_HANDLE_VALUE;
  std::vector<wchar_t> environment;
  if (!options.consoleFile.empty()) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    console = CreateFileW(options.consoleFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                          &inheritable, CREATE_ALWAYS, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return {};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = console;
    environment = consoleEnvironment();
  }
  DWORD flags = (options.suspended ? CREATE_SUSPENDED : 0) |
                (environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT);
  PROCESS_INFORMATION created{};
  Started started;
  started.startMillis = wallMillis();
  if (CreateProcessW(nullptr, writable.data(), nullptr, nullptr, console != INVALID_HANDLE_VALUE,
                     flags, environment.empty() ? nullptr : environment.data(),
                     workingFolder.c_str(), &startup, &created)) {
    started.process = created.hProcess;
    started.thread = created.hThread;
  }
  if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  return started;
}

DWORD finish(Started& started) {
  DWORD code = 0xFFFFFFFF;
  if (WaitForSingleObject(started.process, 120000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(started.process, &code);
  }
  CloseHandle(started.thread);
  CloseHandle(started.process);
  started = {};
  return code;
}

struct LogRecord {
  std::int64_t millis = 0;
  std::string text;  // the description and the message lines
};

// "2026-12-18 15:09:17.566", UTC.
std::int64_t recordMillis(const std::string& stamp) {
  SYSTEMTIME utc{};
  if (std::sscanf(stamp.c_str(), "%hu-%hu-%hu %hu:%hu:%hu.%hu", &utc.wYear, &utc.wMonth,
                  &utc.wDay, &utc.wHour, &utc.wMinute, &utc.wSecond, &utc.wMilliseconds) != 7) {
    return 0;
  }
  FILETIME time;
  SystemTimeToFileTime(&utc, &time);
  std::int64_t ticks = (std::int64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return ticks / 10000 - 11644473600000;
}

// The records of the file layout: "[tag defbr]  #:n | time | Level: ... |
// Desc: description", then the message lines with the same prefix.
std::vector<LogRecord> readLog(const std::wstring& folder) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\log_*.txt").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do files.push_back(folder + L"\\" + found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
  }
  std::sort(files.begin(), files.end());
  std::vector<LogRecord> records;
  for (const std::wstring& file : files) {
    std::string text = readFile(file);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::size_t body = line.find("]  ");
      if (body == std::string::npos) continue;
      line.erase(0, body + 3);
      if (line.rfind("#:", 0) == 0) {
        std::size_t time = line.find(" | ");
        std::size_t desc = line.find("Desc: ");
        if (time == std::string::npos) continue;
        LogRecord record;
        record.millis = recordMillis(line.substr(time + 3, 23));
        if (desc != std::string::npos) record.text = line.substr(desc + 6);
        records.push_back(record);
      } else if (!records.empty()) {
        records.back().text += "\n" + line;
      }
    }
  }
  return records;
}

// The console layout has no times: one record per line.
std::vector<LogRecord> readConsole(const std::wstring& file) {
  std::vector<LogRecord> lines;
  std::string text = readFile(file);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back({0, text.substr(start, end - start)});
    start = end + 1;
  }
  return lines;
}

bool contains(const LogRecord& record, const char* text) {
  return record.text.find(text) != std::string::npos;
}

// The first record holding the text, or null.
const LogRecord* firstWith(const std::vector<LogRecord>& log, const char* text) {
  for (const LogRecord& record : log) {
    if (contains(record, text)) return &record;
  }
  return nullptr;
}

// The phases of one run, each opened by the first record holding its text.
struct Phase {
  const char* name;
  std::string opening;  // empty: opens with the process
};

std::vector<Phase> phases() {
  return {
      {"start-up", ""},
      {"configuration and agreement", "We are invoked with arguments"},
      {"stopping the client", "We do not prompt for an eula"},
      {"removal of the old installation", "We will uninstall everything before reinstalling"},
      {"writing the payload", "We are finished uninstalling old version"},
      // after the last file of the extra archive
      {"entry, shortcuts and record", "Created file " + utf8(installFolder()) + "\\eula.rtf"},
      // only when the removal kept files of an old installation
      {"deleting the kept old files", "Deletes the old installation's files kept until now"},
      {"starting the client", "We are finished installing and will invoke the plugin as"},
      {"ending", "Plugin successfully invoked"},
  };
}
constexpr int kPhaseCount = 9;

// The last phase the log shows as begun.
int phaseReached(const std::vector<LogRecord>& log) {
  std::vector<Phase> all = phases();
  int reached = 0;
  for (int phase = 1; phase < kPhaseCount; ++phase) {
    if (firstWith(log, all[phase].opening.c_str()) != nullptr) reached = phase;
  }
  return reached;
}

// How long each phase lasted in one run with its log file, in
// milliseconds; the last one until the process had ended.
using PhaseLengths = std::vector<std::int64_t>;

PhaseLengths measure(const std::wstring& workingFolder) {
  Started started = startSetup(workingFolder);
  EXPECT_NE(started.process, nullptr);
  std::int64_t begin = started.startMillis;
  EXPECT_EQ(finish(started), 100u);
  std::int64_t ended = wallMillis();
  std::vector<LogRecord> log = readLog(workingFolder);
  std::vector<Phase> all = phases();
  std::vector<std::int64_t> opens{begin};
  for (int phase = 1; phase < kPhaseCount; ++phase) {
    const LogRecord* opening = firstWith(log, all[phase].opening.c_str());
    opens.push_back(opening != nullptr ? opening->millis : opens.back());
  }
  opens.push_back(ended);
  PhaseLengths lengths;
  for (int phase = 0; phase < kPhaseCount; ++phase) {
    lengths.push_back(opens[phase + 1] - opens[phase]);
  }
  return lengths;
}

// A kill point: so many milliseconds after the phase opened.
struct KillPoint {
  int phase;
  std::int64_t after;
};

// `perPhase[i]` points spread evenly over phase i's measured length.
std::vector<KillPoint> killPoints(const PhaseLengths& lengths,
                                  const int (&perPhase)[kPhaseCount]) {
  std::vector<KillPoint> points;
  for (int phase = 0; phase < kPhaseCount; ++phase) {
    for (int i = 0; i < perPhase[phase]; ++i) {
      points.push_back({phase, lengths[phase] * (2 * i + 1) / (2 * perPhase[phase])});
    }
  }
  return points;
}

// Follows a console file while its writer runs.
class ConsoleFollower {
 public:
  explicit ConsoleFollower(const std::wstring& file)
      : file_(CreateFileW(file.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr)) {}
  ~ConsoleFollower() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  // When the text appeared, or -1 when the process ended first.
  std::int64_t waitFor(const std::string& text, HANDLE process) {
    for (;;) {
      readMore();
      if (text_.find(text) != std::string::npos) return wallMillis();
      if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return -1;
      Sleep(0);
    }
  }

 private:
  void readMore() {
    char buffer[65536];
    DWORD read = 0;
    while (file_ != INVALID_HANDLE_VALUE && ReadFile(file_, buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
      text_.append(buffer, read);
    }
  }

  HANDLE file_;
  std::string text_;
};

// The time to kill at: from the process's creation for the start-up, else
// from the moment the phase's first record shows in the console file;
// -1 when the process ended before that.
std::int64_t killTime(const KillPoint& point, const Started& started,
                      const std::wstring& consoleFile) {
  if (point.phase == 0) return started.startMillis + point.after;
  ConsoleFollower console(consoleFile);
  std::int64_t opened = console.waitFor(phases()[point.phase].opening, started.process);
  return opened < 0 ? -1 : opened + point.after;
}

void waitUntil(std::int64_t millis) {
  while (wallMillis() < millis) Sleep(0);
}

// What a kill left, in a few words for the table.
std::string leftBehind() {
  InstallationSnapshot left = takeSnapshot();
  int files = 0, shortcuts = 0;
  bool record = false, entry = false;
  for (const auto& [item, value] : left) {
    files += item.rfind("file ", 0) == 0;
    shortcuts += item.rfind("shortcut ", 0) == 0;
    record = record || item.find("\\EulaId") != std::string::npos;
    entry = entry || item.find("\\DisplayName") != std::string::npos;
  }
  return std::to_string(files) + " files, " + std::to_string(shortcuts) + " shortcuts, record " +
         (record ? "yes" : "no") + ", entry " + (entry ? "yes" : "no");
}

// A client that a kill caught while it was being started may never make its
// markers or its window, which is all endDemoClients looks for; it would
// keep its inherited output handles. Ended here by name.
void endStrayClients() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"QuorvellaClient.exe") != 0) continue;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

// Ends what a run may have left besides the installation; the logs stay
// when the test failed.
void deleteRememberedCopies();

class Faults : public Install {
 protected:
  void TearDown() override {
    endStrayClients();
    deleteRememberedCopies();
    Install::TearDown();
    if (!HasFailure()) {
      for (const std::wstring& folder : logFolders) removeTree(folder);
    }
    logFolders.clear();
  }
};

// A client that a kill caught starting can hold its executable through the
// next run, which moves it aside and remembers the copy for a later run: a
// held copy is no part of the installation. A remembered copy that is not
// there any more would be.
const std::string kRememberedCopy =
    "value HKCU\\" + utf8(kProductKey) + "\\Leftovers\\f";

std::wstring widened(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), static_cast<int>(wide.size()))));
  return wide;
}

InstallationSnapshot withoutHeldCopies(InstallationSnapshot snapshot) {
  std::erase_if(snapshot, [](const auto& item) {
    return item.first.rfind(kRememberedCopy, 0) == 0 &&
           exists(widened(item.first.substr(kRememberedCopy.size())));
  });
  const std::string leftovers = "key HKCU\\" + utf8(kProductKey) + "\\Leftovers";
  if (std::none_of(snapshot.begin(), snapshot.end(), [&](const auto& item) {
        return item.first.rfind(leftovers + "\\", 0) == 0 ||
               item.first.rfind("value HKCU\\" + utf8(kProductKey) + "\\Leftovers\\", 0) == 0;
      })) {
    snapshot.erase(leftovers);
  }
  return snapshot;
}

// The held copies once their holder has ended, so no test leaves them.
void deleteRememberedCopies() {
  for (const auto& [item, value] : takeSnapshot()) {
    if (item.rfind(kRememberedCopy, 0) == 0) {
      DeleteFileW(widened(item.substr(kRememberedCopy.size())).c_str());
    }
  }
}

const InstallationSnapshot& cleanInstallation() {
  static const InstallationSnapshot clean = [] {
    removeInstallation();
    EXPECT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
    clientCommandLine();  // the client is up
    return takeSnapshot();
  }();
  return clean;
}

// An installation with its client running, its window up.
void installWithRunningClient() {
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
  for (int i = 0; i < 200 && FindWindowW(L"QuorvellaClientMainWindow", nullptr) == nullptr; ++i) {
    Sleep(20);
  }
}

struct KillScenario {
  const char* name;
  bool overRunningClient;
  int perPhase[kPhaseCount];
};

class KilledInstaller : public Faults, public ::testing::WithParamInterface<KillScenario> {};

TEST_P(KilledInstaller, SilentRunAfterwardsLeavesACleanInstallation) {
  const KillScenario& scenario = GetParam();
  const InstallationSnapshot& clean = cleanInstallation();
  auto prepare = [&] {
    endStrayClients();
    deleteRememberedCopies();
    removeInstallation();
    if (scenario.overRunningClient) installWithRunningClient();
  };
  prepare();
  PhaseLengths lengths = measure(logFolder(L"measured"));
  std::printf("%s: measured phases (ms):", scenario.name);
  for (std::int64_t length : lengths) std::printf(" %lld", static_cast<long long>(length));
  std::printf("\n");
  std::vector<KillPoint> points = killPoints(lengths, scenario.perPhase);
  std::vector<Phase> all = phases();
  for (std::size_t n = 0; n < points.size(); ++n) {
    const KillPoint& point = points[n];
    prepare();
    // A folder of its own for every kill: a client that a killed run left
    // half-started may keep its working folder and its output file.
    std::wstring killedFolder = logFolder(L"killed" + std::to_wstring(n));
    std::wstring consoleFile = killedFolder + L"\\console.txt";
    Started started = startSetup(killedFolder, {false, consoleFile});
    ASSERT_NE(started.process, nullptr);
    std::int64_t at = killTime(point, started, consoleFile);
    if (at >= 0) waitUntil(at);
    bool killed = at >= 0 && TerminateProcess(started.process, 9) != 0;
    DWORD killedCode = finish(started);
    int reached = phaseReached(readConsole(consoleFile));
    std::string left = leftBehind();
    std::int64_t again = wallMillis();
    EXPECT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u) << "after kill " << n + 1;
    std::printf("  kill %2zu, %3lld ms into \"%s\": %s; log reached \"%s\"; left %s; "
                "run again in %lld ms\n",
                n + 1, static_cast<long long>(point.after), all[point.phase].name,
                killed && killedCode == 9 ? "killed" : "had ended already", all[reached].name,
                left.c_str(), static_cast<long long>(wallMillis() - again));
    EXPECT_TRUE(sameInstallation(clean, withoutHeldCopies(takeSnapshot())))
        << "after kill " << n + 1 << ", " << point.after << " ms into \""
        << all[point.phase].name << "\", with the log in \"" << all[reached].name << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, KilledInstaller,
    ::testing::Values(
        // start-up, configuration, stopping, removal, payload, shortcuts, deleting the
        // kept files, client, ending
        KillScenario{"fresh install", false, {1, 1, 0, 2, 2, 3, 0, 1, 0}},
        KillScenario{"reinstall over a running client", true, {1, 1, 2, 3, 1, 2, 2, 1, 0}}),
    [](const ::testing::TestParamInfo<KillScenario>& info) {
      return info.param.overRunningClient ? "Reinstall" : "FreshInstall";
    });

// The demo payload's files go out in one write each, too small for a kill
// to land inside one; the shipped payload's are not. What such a kill
// leaves, made by hand: files cut short (a description that no longer
// parses among them), no entry, no shortcuts, no record.
void cutToHalf(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  size.QuadPart /= 2;
  SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);
}

TEST_F(Faults, SilentRunAfterFilesLeftHalfWrittenLeavesACleanInstallation) {
  const InstallationSnapshot& clean = cleanInstallation();
  ASSERT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
  endStrayClients();  // its client holds the executable
  cutToHalf(installFolder() + L"\\sua-1103234-0-module.xml");
  cutToHalf(installFolder() + L"\\QuorvellaClient.exe");
  DeleteFileW((installFolder() + L"\\eula.rtf").c_str());
  removeTree(menuFolder());
  RegDeleteTreeW(HKEY_CURRENT_USER, kProductKey.c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, kEntryKey.c_str());
  ASSERT_FALSE(sameInstallation(clean, takeSnapshot()));

  EXPECT_EQ(runSetup(L"-silent -eulaaccepted:1004130.en"), 100u);
  EXPECT_TRUE(sameInstallation(clean, takeSnapshot()));
}

// One installer's log as the race check reads it.
struct RacerLog {
  int index = 0;
  DWORD code = 0;
  std::vector<LogRecord> log;
  // A writer's writes (removal, files, entry, shortcuts, record) lie
  // between these two records: the marker is taken before the first and
  // given back before the second.
  std::int64_t writesFrom = 0, writesUntil = 0;
  // The record just before it takes the marker.
  std::int64_t markerFrom = 0;
};

// A refusal is logged a moment after the marker was found: after the
// holder's release by at most the time a busy machine keeps a process
// waiting. A marker left behind would refuse long after.
constexpr std::int64_t kRefusalSlackMillis = 250;

class EightInstallers : public Faults, public ::testing::WithParamInterface<bool> {};

TEST_P(EightInstallers, StartedAtOnceTakeTurns) {
  const bool overRunningClient = GetParam();
  const InstallationSnapshot& clean = cleanInstallation();
  removeInstallation();
  if (overRunningClient) installWithRunningClient();
  std::vector<Started> racers;
  std::vector<std::wstring> folders;
  for (int i = 0; i < 8; ++i) {
    folders.push_back(logFolder(L"racer" + std::to_wstring(i)));
    racers.push_back(startSetup(folders.back(), {true, L""}));
    ASSERT_NE(racers.back().process, nullptr);
  }
  for (Started& racer : racers) ResumeThread(racer.thread);

  std::vector<RacerLog> writers, refused;
  for (int i = 0; i < 8; ++i) {
    RacerLog racer{i, finish(racers[i]), readLog(folders[i])};
    const LogRecord* from = firstWith(racer.log, "We will uninstall everything before reinstalling");
    const LogRecord* until = firstWith(racer.log, "We are finished installing");
    if (from != nullptr && until != nullptr) {
      racer.writesFrom = from->millis;
      racer.writesUntil = until->millis;
    }
    if (const LogRecord* agreed = firstWith(racer.log, "We DID have a preaccepted eula")) {
      racer.markerFrom = agreed->millis;
    }
    (racer.code == 100 ? writers : refused).push_back(racer);
    EXPECT_TRUE(racer.code == 100 || racer.code == 500) << "installer " << i << ": " << racer.code;
  }
  ASSERT_FALSE(writers.empty());
  std::sort(writers.begin(), writers.end(),
            [](const RacerLog& a, const RacerLog& b) { return a.writesFrom < b.writesFrom; });
  for (std::size_t i = 0; i < writers.size(); ++i) {
    const RacerLog& writer = writers[i];
    std::int64_t base = writers[0].markerFrom;
    std::printf("  installer %d: 100, took the marker after %lld, wrote from %lld to %lld ms\n",
                writer.index, static_cast<long long>(writer.markerFrom - base),
                static_cast<long long>(writer.writesFrom - base),
                static_cast<long long>(writer.writesUntil - base));
    ASSERT_NE(writer.writesFrom, 0) << "installer " << writer.index << " logged no writing";
    // Over nothing, the first installs afresh; every other reinstalls.
    EXPECT_EQ(firstWith(writer.log, "Shows messages box Reinstall") != nullptr,
              overRunningClient || i > 0)
        << "installer " << writer.index;
    if (i > 0) {
      EXPECT_LE(writers[i - 1].writesUntil, writer.writesFrom)
          << "installers " << writers[i - 1].index << " and " << writer.index
          << " wrote at the same time";
    }
  }
  for (const RacerLog& racer : refused) {
    const LogRecord* marker = firstWith(
        racer.log,
        "The semaphore QuorvellaClientUninstall already exists, so we seem to be uninstalling");
    ASSERT_NE(marker, nullptr) << "installer " << racer.index;
    std::printf("  installer %d: 500 at %lld ms\n", racer.index,
                static_cast<long long>(marker->millis - writers[0].markerFrom));
    // Refused only while another held the marker.
    EXPECT_TRUE(std::any_of(writers.begin(), writers.end(), [&](const RacerLog& writer) {
      return writer.markerFrom <= marker->millis &&
             marker->millis <= writer.writesUntil + kRefusalSlackMillis;
    })) << "installer " << racer.index << " was refused while no installer held the marker";
    EXPECT_EQ(firstWith(racer.log, "Uninstalls for user"), nullptr) << "installer " << racer.index;
    EXPECT_EQ(firstWith(racer.log, "Created file"), nullptr) << "installer " << racer.index;
  }
  // A client just started by one installer, its window not up yet, may
  // hold its executable through the next one's removal.
  EXPECT_TRUE(sameInstallation(clean, withoutHeldCopies(takeSnapshot())));
}

INSTANTIATE_TEST_SUITE_P(Group, EightInstallers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OverARunningClient" : "OverNothing";
                         });

}  // namespace
}  // namespace quor::e2e
