// decodeUtf8 and encodeUtf8 beside glibc's iconv converting the same bytes
// between UTF-8 and UTF-16LE, on 1 MiB of 7-bit text and on 1 MiB of text in
// the twelve languages of the setup table. Every benchmark counts the UTF-8
// bytes, so the rates compare directly; after the run the speed ratios
// against iconv are printed from the run's own timings.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/charsets.h"

namespace {

constexpr std::size_t kTextBytes = 1 << 20;

// One installer-style sentence per language of the shipped table: zhs, zht,
// sl, pt, da, de, nb, pl, ko, en, nl, es.
const char* const kSentences[] = {
    "安装已成功完成。请在继续之前关闭所有浏览器窗口。请稍候，正在复制文件。",
    "安裝已成功完成。請在繼續之前關閉所有瀏覽器視窗。請稍候，正在複製檔案。",
    "Namestitev je bila uspešno končana. Pred nadaljevanjem zaprite vsa okna brskalnika. ",
    "A instalação foi concluída com êxito. Feche todas as janelas do navegador antes de continuar. ",
    "Installationen er fuldført. Luk alle browservinduer, før du fortsætter. Vent et øjeblik. ",
    "Die Installation wurde erfolgreich abgeschlossen. Bitte schließen Sie alle Browserfenster. ",
    "Installasjonen er fullført. Lukk alle nettleservinduer før du fortsetter. Vent litt på å få tilgang. ",
    "Instalacja została zakończona pomyślnie. Zamknij wszystkie okna przeglądarki, zanim przejdziesz dalej. ",
    "설치가 성공적으로 완료되었습니다. 계속하기 전에 모든 브라우저 창을 닫으십시오. 잠시 기다려 주십시오. ",
    "The installation was completed successfully. Please close all browser windows before you continue. ",
    "De installatie is voltooid. Sluit alle browservensters voordat u verdergaat. Eén moment geduld. ",
    "La instalación se completó correctamente. ¿Desea cerrar todas las ventanas del navegador ahora? ",
};

// Whole sentences up to about 1 MiB, so that no sequence is cut.
std::string repeatSentences(const std::vector<std::string>& sentences) {
  std::string text;
  for (std::size_t i = 0;; ++i) {
    const std::string& next = sentences[i % sentences.size()];
    if (text.size() + next.size() > kTextBytes) return text;
    text += next;
  }
}

const std::string& sampleText(bool mixed) {
  static const std::string ascii = repeatSentences(
      {"The installation was completed successfully. ", "Please close all browser windows. ",
       "Copying QuorvellaClient.exe to the installation folder (12,345 bytes). "});
  static const std::string multilingual =
      repeatSentences(std::vector<std::string>(std::begin(kSentences), std::end(kSentences)));
  return mixed ? multilingual : ascii;
}

const std::u16string& sampleUnits(bool mixed) {
  static const std::u16string ascii = quor::decodeUtf8(sampleText(false));
  static const std::u16string multilingual = quor::decodeUtf8(sampleText(true));
  return mixed ? multilingual : ascii;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts all of in into out (which must be large enough); returns the bytes written.
  std::size_t convert(const void* in, std::size_t inBytes, std::vector<char>& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* source = const_cast<char*>(static_cast<const char*>(in));
    char* target = out.data();
    std::size_t left = out.size();
    if (iconv(cd_, &source, &inBytes, &target, &left) == static_cast<std::size_t>(-1)) {
      throw std::runtime_error("iconv failed");
    }
    return out.size() - left;
  }

 private:
  iconv_t cd_;
};

void countBytes(benchmark::State& state, bool mixed) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleText(mixed).size()));
}

void BM_decodeUtf8(benchmark::State& state, bool mixed) {
  const std::string& text = sampleText(mixed);
  for (auto _ : state) {
    std::u16string units = quor::decodeUtf8(text);
    benchmark::DoNotOptimize(units.data());
  }
  countBytes(state, mixed);
}

void BM_iconvUtf8ToUtf16(benchmark::State& state, bool mixed) {
  const std::string& text = sampleText(mixed);
  Iconv cd("UTF-16LE", "UTF-8");
  std::vector<char> out(text.size() * 2 + 16);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cd.convert(text.data(), text.size(), out));
  }
  countBytes(state, mixed);
}

void BM_encodeUtf8(benchmark::State& state, bool mixed) {
  const std::u16string& units = sampleUnits(mixed);
  for (auto _ : state) {
    quor::Bytes bytes = quor::encodeUtf8(units);
    benchmark::DoNotOptimize(bytes.data());
  }
  countBytes(state, mixed);
}

void BM_iconvUtf16ToUtf8(benchmark::State& state, bool mixed) {
  const std::u16string& units = sampleUnits(mixed);
  Iconv cd("UTF-8", "UTF-16LE");
  std::vector<char> out(units.size() * 3 + 16);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cd.convert(units.data(), units.size() * 2, out));
  }
  countBytes(state, mixed);
}

// Keeps each run's time per iteration so that the ratios come from this run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) {
        seconds_[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() const {
    struct Pair {
      const char* label;
      const char* ours;
      const char* iconv;
      double floor;
    } pairs[] = {
        {"decode ascii", "decodeUtf8/ascii", "iconvUtf8ToUtf16/ascii", 4},
        {"decode mixed", "decodeUtf8/mixed", "iconvUtf8ToUtf16/mixed", 2},
        {"encode ascii", "encodeUtf8/ascii", "iconvUtf16ToUtf8/ascii", 4},
        {"encode mixed", "encodeUtf8/mixed", "iconvUtf16ToUtf8/mixed", 2},
    };
    std::printf("\nSpeed against iconv (same bytes, same run):\n");
    for (const Pair& p : pairs) {
      auto ours = seconds_.find(p.ours);
      auto theirs = seconds_.find(p.iconv);
      if (ours == seconds_.end() || theirs == seconds_.end()) continue;
      const double ratio = theirs->second / ours->second;
      std::printf("  %-13s %6.2fx  (floor %.0fx: %s)\n", p.label, ratio, p.floor,
                  ratio >= p.floor ? "met" : "MISSED");
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

BENCHMARK_CAPTURE(BM_decodeUtf8, ascii, false)->Name("decodeUtf8/ascii");
BENCHMARK_CAPTURE(BM_iconvUtf8ToUtf16, ascii, false)->Name("iconvUtf8ToUtf16/ascii");
BENCHMARK_CAPTURE(BM_decodeUtf8, mixed, true)->Name("decodeUtf8/mixed");
BENCHMARK_CAPTURE(BM_iconvUtf8ToUtf16, mixed, true)->Name("iconvUtf8ToUtf16/mixed");
BENCHMARK_CAPTURE(BM_encodeUtf8, ascii, false)->Name("encodeUtf8/ascii");
BENCHMARK_CAPTURE(BM_iconvUtf16ToUtf8, ascii, false)->Name("iconvUtf16ToUtf8/ascii");
BENCHMARK_CAPTURE(BM_encodeUtf8, mixed, true)->Name("encodeUtf8/mixed");
BENCHMARK_CAPTURE(BM_iconvUtf16ToUtf8, mixed, true)->Name("iconvUtf16ToUtf8/mixed");

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
