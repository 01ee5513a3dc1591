// Decoding the setup table the build compiled from resources/setup (header,
// twelve languages, seven agreements, shortcut names) into an InstallConfig,
// beside a plain scan that only UTF-8-decodes every string of the same table.
// Both start from a copy of the table's bytes, as the installer does with the
// resource. The medians of repeated runs and their ratio are printed after
// the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formats/charsets.h"
#include "formats/packed_stream.h"
#include "formats/quor_buffer.h"
#include "installer/setup_table.h"

namespace {

const quor::Bytes& tableBytes() {
  static const quor::Bytes bytes = [] {
    std::ifstream in(QUOR_SETUP_TABLE, std::ios::binary);
    const quor::Bytes packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return packed.empty() ? packed : quor::unpackStream(packed, u"setup table");
  }();
  return bytes;
}

struct Span {
  std::size_t offset;
  std::size_t length;
};

// Where every string of the table lies, found once by walking its layout.
class StringFinder {
 public:
  explicit StringFinder(const quor::Bytes& bytes) : bytes_(bytes) {}

  std::vector<Span> find() {
    const std::size_t headerEnd = at_ + 4 + static_cast<std::size_t>(readInt());
    string();
    string();
    if (byte()) string();
    string();
    at_ += 3;
    map();
    at_ = headerEnd;
    for (std::int32_t n = readInt(); n > 0; --n) {
      string();
      string();
      at_ += 2 * static_cast<std::size_t>(readShort());
      map();
    }
    for (std::int32_t n = readInt(); n > 0; --n) {
      string();
      string();
      string();
    }
    if (byte()) {
      const std::size_t end = std::find(bytes_.begin() + at_, bytes_.end(), 0) - bytes_.begin();
      spans_.push_back({at_, end - at_});
      at_ = end + 1;
    }
    for (std::int32_t n = readInt(); n > 0; --n) string(), string(), string();
    for (std::int32_t n = readInt(); n > 0; --n) string();
    return spans_;
  }

 private:
  std::int32_t readInt() {
    const std::uint32_t v = (std::uint32_t(bytes_[at_]) << 24) | (bytes_[at_ + 1] << 16) |
                            (bytes_[at_ + 2] << 8) | bytes_[at_ + 3];
    at_ += 4;
    return static_cast<std::int32_t>(v);
  }
  std::int16_t readShort() {
    const auto v = static_cast<std::int16_t>((bytes_[at_] << 8) | bytes_[at_ + 1]);
    at_ += 2;
    return v;
  }
  int byte() { return bytes_[at_++]; }
  void string() {
    const auto length = static_cast<std::size_t>(readInt());
    spans_.push_back({at_, length});
    at_ += length;
  }
  void map() {
    for (std::int32_t n = readInt(); n > 0; --n) string(), string();
  }

  const quor::Bytes& bytes_;
  std::size_t at_ = 0;
  std::vector<Span> spans_;
};

void BM_DecodeInstallConfig(benchmark::State& state) {
  for (auto _ : state) {
    quor::QuorBuffer buffer{quor::Bytes(tableBytes())};
    quor::InstallConfig config = quor::decodeInstallConfig(buffer, 0x0409, true);
    benchmark::DoNotOptimize(config);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tableBytes().size()));
}

void BM_DecodeEveryString(benchmark::State& state) {
  static const std::vector<Span> spans = StringFinder(tableBytes()).find();
  for (auto _ : state) {
    const quor::Bytes bytes(tableBytes());
    for (const Span& span : spans) {
      std::u16string text = quor::decodeUtf8(bytes.data() + span.offset, span.length);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tableBytes().size()));
  state.counters["strings"] = static_cast<double>(spans.size());
}

BENCHMARK(BM_DecodeInstallConfig)->Repetitions(15)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeEveryString)->Repetitions(15)->Unit(benchmark::kMicrosecond);

// Keeps the median of each benchmark's repetitions.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatio() const {
    const auto decode = medians_.find("BM_DecodeInstallConfig");
    const auto scan = medians_.find("BM_DecodeEveryString");
    if (decode == medians_.end() || scan == medians_.end()) return;
    std::printf("\nsetup table of %zu bytes, medians: decode %.1f us, string scan %.1f us; "
                "decode / scan = %.2f\n",
                tableBytes().size(), decode->second, scan->second, decode->second / scan->second);
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (tableBytes().empty()) {
    std::fprintf(stderr, "no setup table at %s\n", QUOR_SETUP_TABLE);
    return 1;
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  benchmark::Shutdown();
  return 0;
}
