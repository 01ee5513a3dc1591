// The XML reader beside two peers, in one run over the same bytes: a module
// description of about 3 KB and a generated 4 MiB document of nested elements
// with attributes and text. pugixml builds its DOM; expat builds, in its
// callbacks, a tree equivalent to ours (names, attribute lists, text children).
// Compare the bytes_per_second columns; "allocs" counts operator new calls per
// parse (pugixml allocates through malloc and shows 0).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "formats/charsets.h"
#include "formats/quor_buffer.h"
#include "formats/xml_reader.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::string& moduleDescription() {
  static const std::string text = [] {
    std::string s =
        "<module description=\"Quorvella Streaming Services client\" name=\"sua\" "
        "totalsize=\"769907\"\n    version=\"1103234\">\n";
    const char* files[] = {"apquorvella.dll", "dynfiles.zip", "libQuorvellaClient.dll",
                           "libQuorvellaClient.sig", "npquorvella.dll", "marker.txt",
                           "module.xml", "suapack-versions.txt", "statusrunonce.txt",
                           "runonce.txt", "update-content.txt", "confirmed.txt"};
    for (const char* file : files) {
      s += "  <file description=\"Quorvella component\" name=\"";
      s += file;
      s += "\" size=\"124184\"\n      time=\"1302087412000\" version=\"1.1.3.234\">\n";
      s += "    <signature>\n      <sig name=\"sha1\" "
           "value=\"3f786850e387550fdab836ed7e6dc881de23001b\"/>\n    </signature>\n  </file>\n";
    }
    return s + "</module>\n";
  }();
  return text;
}

const std::string& largeDocument() {
  static const std::string text = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog generated=\"yes\">\n";
    for (int section = 0; s.size() < (std::size_t(4) << 20); ++section) {
      std::string n = std::to_string(section);
      s += "  <section id=\"s" + n + "\" title=\"Section number " + n + "\">\n";
      for (int item = 0; item < 8; ++item) {
        std::string m = std::to_string(item);
        s += "    <item id=\"i" + n + "-" + m + "\" kind=\"file\" size=\"" +
             std::to_string(section * 97 + item) + "\">\n";
        s += "      <name>Item " + m + " of section " + n + "</name>\n";
        s += "      <note lang=\"en\">Some text &amp; an entity, then more words</note>\n";
        s += "      <flags a=\"1\" b=\"2\" c=\"3\"/>\n";
        s += "    </item>\n";
      }
      s += "  </section>\n";
    }
    return s + "</catalog>\n";
  }();
  return text;
}

const std::string& input(int which) { return which == 0 ? moduleDescription() : largeDocument(); }

void finish(benchmark::State& state, const std::string& bytes, long allocated) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
  state.SetLabel(bytes.size() < 10000 ? "module description" : "4 MiB document");
}

void quorReader(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  long allocated = 0;
  for (auto _ : state) {
    quor::QuorBuffer buffer(quor::Bytes(bytes.begin(), bytes.end()));
    long before = allocations.load();
    auto tree = quor::parseXml(buffer);
    benchmark::DoNotOptimize(tree.get());
    allocated += allocations.load() - before;
  }
  finish(state, bytes, allocated);
}

void quorReaderOverText(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  std::u16string text = quor::decodeUtf8(bytes);
  long allocated = 0;
  for (auto _ : state) {
    long before = allocations.load();
    auto tree = quor::parseXmlString(text);
    benchmark::DoNotOptimize(tree.get());
    allocated += allocations.load() - before;
  }
  finish(state, bytes, allocated);
}

void pugixmlDom(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  long allocated = 0;
  for (auto _ : state) {
    long before = allocations.load();
    pugi::xml_document document;
    pugi::xml_parse_result result = document.load_buffer(bytes.data(), bytes.size());
    if (!result) state.SkipWithError("pugixml failed");
    benchmark::DoNotOptimize(document.first_child());
    allocated += allocations.load() - before;
  }
  finish(state, bytes, allocated);
}

// The tree expat's callbacks build: what our XmlNode holds, in UTF-8.
struct ExpatNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<ExpatNode>> children;
  std::string text;
  bool isText = false;
};

struct ExpatBuilder {
  std::vector<ExpatNode*> open;
  std::unique_ptr<ExpatNode> root;

  static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<ExpatBuilder*>(data);
    auto node = std::make_unique<ExpatNode>();
    node->name = name;
    for (const XML_Char** a = attributes; *a; a += 2) node->attributes.emplace_back(a[0], a[1]);
    ExpatNode* raw = node.get();
    if (self->open.empty()) {
      self->root = std::move(node);
    } else {
      self->open.back()->children.push_back(std::move(node));
    }
    self->open.push_back(raw);
  }
  static void end(void* data, const XML_Char*) { static_cast<ExpatBuilder*>(data)->open.pop_back(); }
  static void characters(void* data, const XML_Char* text, int length) {
    auto* self = static_cast<ExpatBuilder*>(data);
    if (self->open.empty()) return;
    auto& children = self->open.back()->children;
    if (children.empty() || !children.back()->isText) {
      children.push_back(std::make_unique<ExpatNode>());
      children.back()->isText = true;
    }
    children.back()->text.append(text, static_cast<std::size_t>(length));
  }
};

void expatTree(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  long allocated = 0;
  for (auto _ : state) {
    long before = allocations.load();
    ExpatBuilder builder;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, ExpatBuilder::start, ExpatBuilder::end);
    XML_SetCharacterDataHandler(parser, ExpatBuilder::characters);
    if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) != XML_STATUS_OK) {
      state.SkipWithError("expat failed");
    }
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(builder.root.get());
    allocated += allocations.load() - before;
  }
  finish(state, bytes, allocated);
}

BENCHMARK(quorReader)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(quorReaderOverText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(pugixmlDom)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(expatTree)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
