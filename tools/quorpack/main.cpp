// quorpack: the release engineer's tool that builds what quorsetup.exe
// embeds from the editable sources, and prints it back.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "formats/charsets.h"
#include "formats/quor_buffer.h"
#include "runtime/failures.h"
#include "tools/quorpack/dump.h"
#include "tools/quorpack/files.h"
#include "tools/quorpack/payload_source.h"
#include "tools/quorpack/source_error.h"
#include "tools/quorpack/table_source.h"
#include "tools/quorpack/pack_streams.h"
#include "tools/quorpack/tag.h"

namespace {

using namespace quor;
using namespace quor::quorpack;

using Arguments = std::vector<std::string>;

struct UsageError {
  std::string text;
};

// "--define NAME=VALUE" (or "-D NAME=VALUE") options, taken out of the arguments.
Defines takeDefines(Arguments& arguments) {
  Defines defines = defaultDefines();
  Arguments rest;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--define" && arguments[i] != "-D") {
      rest.push_back(arguments[i]);
      continue;
    }
    if (i + 1 == arguments.size()) throw UsageError{arguments[i] + " needs NAME=VALUE"};
    const std::string& setting = arguments[++i];
    const std::size_t equals = setting.find('=');
    if (equals == 0 || equals == std::string::npos) throw UsageError{"not NAME=VALUE: " + setting};
    defines[decodeUtf8(setting.substr(0, equals))] = decodeUtf8(setting.substr(equals + 1));
  }
  arguments = rest;
  return defines;
}

// "--zopfli" chooses zopfli's smaller, far slower deflate data.
Deflater takeDeflater(Arguments& arguments) {
  Deflater deflater = Deflater::Libdeflate;
  std::erase_if(arguments, [&](const std::string& argument) {
    if (argument != "--zopfli") return false;
    deflater = Deflater::Zopfli;
    return true;
  });
  return deflater;
}

int runTable(Arguments arguments) {
  const Deflater deflater = takeDeflater(arguments);
  const Defines defines = takeDefines(arguments);
  if (arguments.size() != 2) throw UsageError{"table needs SOURCE and OUT"};
  const SetupTable table = compileSetupSource(arguments[0], defines);
  QuorBuffer out;
  writeSetupTable(out, table);
  writeFileAtomically(arguments[1], packStreamWith(deflater, out.readAll()));
  return 0;
}

// "--add FILE" options join the folder's files.
int runPayload(Arguments arguments) {
  const Deflater deflater = takeDeflater(arguments);
  std::vector<std::filesystem::path> extraFiles;
  Arguments rest;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--add") {
      rest.push_back(arguments[i]);
    } else if (i + 1 == arguments.size()) {
      throw UsageError{"--add needs FILE"};
    } else {
      extraFiles.emplace_back(arguments[++i]);
    }
  }
  if (rest.size() != 2) throw UsageError{"payload needs FOLDER and OUT"};
  writeFileAtomically(rest[1], packStreamWith(deflater, buildPayloadArchive(rest[0], extraFiles)));
  return 0;
}

int runDump(Arguments arguments) {
  if (arguments.size() != 1) throw UsageError{"dump needs FILE"};
  dumpFile(arguments[0], std::cout);
  return 0;
}

struct Command {
  const char* name;
  const char* usage;
  int (*run)(Arguments arguments);
};

// One row per command.
const Command kCommands[] = {
    {"table", "table [--zopfli] [--define NAME=VALUE]... SOURCE OUT   compile the setup table",
     runTable},
    {"payload", "payload [--zopfli] [--add FILE]... FOLDER OUT          build the payload archive",
     runPayload},
    {"dump", "dump FILE                                               print a table or archive as text"
             " (packed or not)", runDump},
    {"tag", kTagUsage, runTag},
};

void printUsage(std::ostream& out) {
  out << "usage:\n";
  for (const Command& command : kCommands) out << "  quorpack " << command.usage << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printUsage(std::cerr);
    return 2;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) != 0) continue;
    try {
      return command.run(Arguments(argv + 2, argv + argc));
    } catch (const UsageError& error) {
      std::cerr << "quorpack " << command.name << ": " << error.text << "\n";
      printUsage(std::cerr);
      return 2;
    } catch (const SourceError& error) {
      std::cerr << "quorpack: " << error.what() << "\n";
    } catch (const Failure& failure) {
      std::cerr << "quorpack: " << encodeUtf8String(failure.text()) << "\n";
    }
    return 1;
  }
  std::cerr << "quorpack: unknown command " << argv[1] << "\n";
  printUsage(std::cerr);
  return 2;
}
