// "quorpack dump FILE": recognises what kind of quorpack output a file is
// and prints it back as readable UTF-8 text, packed (as quorpack writes it)
// or not. Each kind is one entry of the list in dump.cpp: a test that it can
// read the whole file, and a printer.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "formats/bytes.h"

namespace quor::quorpack {

struct DumpKind {
  const char* name;
  // Whether the bytes are one complete item of this kind.
  bool (*accepts)(const Bytes& bytes);
  void (*print)(const Bytes& bytes, std::ostream& out);
};

const std::vector<DumpKind>& dumpKinds();

// For a packed stream its packed size first; then the kind's name and its
// text. SourceError when no kind accepts the bytes, the FormatError of a
// damaged packed stream.
void dumpFile(const std::string& file, std::ostream& out);

bool isSetupTable(const Bytes& bytes);
void printSetupTable(const Bytes& bytes, std::ostream& out);

}  // namespace quor::quorpack
