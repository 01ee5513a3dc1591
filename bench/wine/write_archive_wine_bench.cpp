// writeArchive of the embedded payload beside plain Win32 loops that write
// the same files, under Wine: each run writes every record into a fresh
// folder (removed between runs, untimed). The payload is packed: it is timed
// unpacked in memory, and as the installer writes it (checked, then
// inflated as it is written). Prints the median of each and the ratios.
// Usage: write_archive_wine_bench.exe [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "formats/packed_stream.h"
#include "formats/quor_buffer.h"
#include "installer/archive_writer.h"
#include "installer/payload_archive.h"
#include "installer/windows/windows_install_files.h"
#include "win32/files.h"
#include "win32/resources.h"
#include "win32/shell_folders.h"
#include "win32/wide.h"

namespace {

using namespace quor;

struct Record {
  std::u16string name;
  std::int64_t time;
  std::int64_t offset;
  std::int32_t size;
};

std::vector<Record> recordsOf(const Bytes& payload) {
  QuorBuffer archive{Bytes(payload)};
  std::vector<Record> records;
  while (!archive.isEmpty()) {
    ArchiveRecordHeader header = readArchiveRecordHeader(archive, 1);
    records.push_back({header.name, header.time, archive.readIndex(), header.size});
    archive.skip(header.size);
  }
  return records;
}

void fail(const char* what) {
  std::fprintf(stderr, "%s failed: %lu\n", what, GetLastError());
  std::exit(1);
}

// The calls writeArchive makes through win32: open to write, write, close;
// then a second open for attribute writing to set the last-write time.
void plainLoop(const std::u16string& folder, const Bytes& payload,
               const std::vector<Record>& records, bool timeOnWriteHandle) {
  for (const Record& record : records) {
    const std::u16string path = folder + u"\\" + record.name;
    HANDLE file = CreateFileW(win32::wide(path), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("CreateFileW");
    DWORD written = 0;
    if (record.size > 0 &&
        !WriteFile(file, payload.data() + record.offset, static_cast<DWORD>(record.size), &written, nullptr)) {
      fail("WriteFile");
    }
    const std::uint64_t ticks = record.time == kNoFileTime ? 0 : *fileTimeFromMillis(record.time);
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    if (record.time != kNoFileTime && timeOnWriteHandle) SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    if (record.time == kNoFileTime || timeOnWriteHandle) continue;
    HANDLE attributes = CreateFileW(win32::wide(path), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (attributes == INVALID_HANDLE_VALUE) fail("CreateFileW for the time");
    SetFileTime(attributes, nullptr, nullptr, &time);
    CloseHandle(attributes);
  }
}

double seconds(const std::function<void()>& work) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  work();
  QueryPerformanceCounter(&end);
  return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void emptyFolder(const std::u16string& folder, const std::vector<Record>& records) {
  for (const Record& record : records) DeleteFileW(win32::wide(folder + u"\\" + record.name));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;
  const ByteSpan packed = win32::resourceView(10700);
  const Bytes payload = unpackStream(packed, u"archive");
  const std::vector<Record> records = recordsOf(payload);
  const std::u16string folder =
      win32::tempFolder() + u"quor-write-bench-" + win32::fromWide(std::to_wstring(GetCurrentProcessId()).c_str());
  if (!CreateDirectoryW(win32::wide(folder), nullptr)) fail("CreateDirectoryW");

  InstallConfig config;
  config.silent = true;
  std::vector<double> archiveTimes, plainTimes, oneHandleTimes, verifyTimes, packedTimes;
  for (int run = 0; run < runs; ++run) {
    QuorBuffer archive{Bytes(payload)};
    InstallJournal journal(windowsInstallFiles());
    archiveTimes.push_back(seconds([&] {
      if (!writeArchive(config, FilePath(folder), archive, journal)) fail("writeArchive");
    }));
    emptyFolder(folder, records);
    verifyTimes.push_back(seconds([&] { checkPackedStream(packed, u"archive"); }));
    InstallJournal packedJournal(windowsInstallFiles());
    packedTimes.push_back(seconds([&] {
      checkPackedStream(packed, u"archive");
      PackedStreamReader stream(packed, u"archive");
      QuorBuffer window(0);
      ArchiveInput input(window, stream, stream.size());
      if (!writeArchive(config, FilePath(folder), input, packedJournal)) fail("writeArchive");
    }));
    emptyFolder(folder, records);
    plainTimes.push_back(seconds([&] { plainLoop(folder, payload, records, false); }));
    emptyFolder(folder, records);
    oneHandleTimes.push_back(seconds([&] { plainLoop(folder, payload, records, true); }));
    emptyFolder(folder, records);
  }
  RemoveDirectoryW(win32::wide(folder));

  const double archiveMedian = median(archiveTimes);
  const double plainMedian = median(plainTimes);
  const double oneHandleMedian = median(oneHandleTimes);
  std::printf("payload: %zu records, %zu bytes, packed %zu; %d runs each, medians:\n",
              records.size(), payload.size(), packed.size(), runs);
  std::printf("  writeArchive                               %8.3f ms\n", archiveMedian * 1e3);
  std::printf("  checking the packed payload                %8.3f ms\n", median(verifyTimes) * 1e3);
  std::printf("  checked, then inflated as written          %8.3f ms  (/ writeArchive = %.3f)\n",
              median(packedTimes) * 1e3, median(packedTimes) / archiveMedian);
  std::printf("  plain loop, time set through a second open %8.3f ms  (writeArchive / loop = %.3f)\n",
              plainMedian * 1e3, archiveMedian / plainMedian);
  std::printf("  plain loop, time set on the write handle   %8.3f ms  (writeArchive / loop = %.3f)\n",
              oneHandleMedian * 1e3, archiveMedian / oneHandleMedian);
  return 0;
}
