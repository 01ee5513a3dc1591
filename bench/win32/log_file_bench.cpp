// The file log destination against its floor, under Wine: 200,000 INFO
// records of 80 characters through the log into a log file, beside a plain
// buffered write (fwrite) of the same rendered bytes, record by record. Both
// run eleven times in turn in one process (a busy machine makes single runs
// noisy, for minutes at a time); the best of each is reported with their
// ratio (the destination should reach at least half of the floor). The
// process starts its runtime as the installer does (thread names, the
// system-time reading). Usage: log_file_bench.exe [rounds]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/charsets.h"
#include "formats/xml_reader.h"
#include "runtime/log.h"
#include "runtime/log_configuration.h"
#include "runtime/log_layout.h"
#include "runtime/text.h"
#include "runtime/threads.h"
#include "win32/log_destinations.h"
#include "win32/runtime_support.h"
#include "win32/shell_folders.h"
#include "win32/wide.h"

namespace {

using namespace quor;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 200000;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string readAll(const std::u16string& path) {
  std::string bytes;
  FILE* file = _wfopen(win32::wide(path), L"rb");
  if (file == nullptr) return bytes;
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  std::fclose(file);
  return bytes;
}

// The destination's run: configure, log every record, shut down (which
// flushes and closes the file).
double logRun(const std::u16string& folder, const std::u16string& message) {
  std::u16string element = u"<e><log><console enabled=\"false\"/><file enabled=\"true\" "
                           u"nodate=\"true\" rotationcount=\"0\" logpath=\"" + folder +
                           u"\"/></log></e>";
  auto configuration = parseXmlString(element);
  Clock::time_point start = Clock::now();
  applyLogConfiguration(configuration.get(), [](const LogFileSettings& settings) {
    return win32::makeLogFileSnd(settings);
  });
  for (int i = 0; i < kRecords; ++i) log(message, kLevelInfo, u"bench");
  shutdownLog();
  return seconds(start);
}

// Each record's bytes as the destination wrote them: a record ends with its
// prefix line and the destination's extra line end.
std::vector<std::string> splitRecords(const std::string& bytes) {
  const std::string end = encodeUtf8String(logPrefix(u"bench", u"defbr")) + "\r\n";
  std::vector<std::string> records;
  std::size_t from = 0;
  for (std::size_t at; (at = bytes.find(end, from)) != std::string::npos; from = at + end.size()) {
    records.push_back(bytes.substr(from, at + end.size() - from));
  }
  return records;
}

double floorRun(const std::u16string& path, const std::vector<std::string>& records) {
  Clock::time_point start = Clock::now();
  FILE* file = _wfopen(win32::wide(path), L"wb");
  for (const std::string& record : records) std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
  return seconds(start);
}

std::int64_t peakWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<std::int64_t>(counters.PeakWorkingSetSize);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  initThreads();
  win32::initRuntimeSupport();
  std::u16string folder = win32::tempFolder() + u"quor-log-bench-" + decimal(GetCurrentProcessId());
  CreateDirectoryW(win32::wide(folder), nullptr);
  const std::u16string logPath = folder + u"\\log_NORMAL_setupwincore_a.txt";
  const std::u16string floorPath = folder + u"\\floor.txt";
  std::u16string message;
  for (int i = 0; message.size() < 80; ++i) message += u"Uninstalls for user " + decimal(i) + u" ";
  message.resize(80);

  std::int64_t before = peakWorkingSet();
  double bestLog = 1e9, bestFloor = 1e9;
  std::size_t bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    bestLog = std::min(bestLog, logRun(folder, message));
    std::vector<std::string> records = splitRecords(readAll(logPath));
    if (records.size() < static_cast<std::size_t>(kRecords)) {
      std::string head = readAll(logPath).substr(0, 400);
      std::printf("only %zu records found in the log file\n%s\n", records.size(), head.c_str());
      return 1;
    }
    bytes = 0;
    for (const std::string& record : records) bytes += record.size();
    bestFloor = std::min(bestFloor, floorRun(floorPath, records));
  }
  double megabytes = static_cast<double>(bytes) / 1e6;
  std::printf("records: %d, bytes: %zu (%.1f per record)\n", kRecords, bytes,
              static_cast<double>(bytes) / kRecords);
  std::printf("log file destination: %8.1f ms  %8.1f MB/s  %9.0f records/s\n", bestLog * 1e3,
              megabytes / bestLog, kRecords / bestLog);
  std::printf("plain buffered fwrite: %7.1f ms  %8.1f MB/s  %9.0f records/s\n", bestFloor * 1e3,
              megabytes / bestFloor, kRecords / bestFloor);
  std::printf("ratio (destination / floor throughput): %.0f%%\n", 100.0 * bestFloor / bestLog);
  std::printf("peak working set: %lld KiB (%lld KiB before)\n",
              static_cast<long long>(peakWorkingSet() / 1024), static_cast<long long>(before / 1024));
  DeleteFileW(win32::wide(logPath));
  DeleteFileW(win32::wide(floorPath));
  RemoveDirectoryW(win32::wide(folder));
  return 0;
}
