// Damaged copies of the installer's two embedded resources for the fault
// matrix: the setup table and the payload archive cut short and with single
// bits flipped, at offsets found by walking their structures, so that every
// structure is hit once or twice instead of at hundreds of random places.
#pragma once

#include <string>
#include <vector>

namespace quor::e2e {

constexpr int kPayloadResource = 10700;
constexpr int kSetupTableResource = 10800;

// The bytes of an RT_RCDATA resource of a program.
std::string embeddedResource(const std::wstring& program, int id);

// A copy of quorsetup.exe beside the test whose resource `id` holds `bytes`;
// the same copy is updated for every damage until it is discarded.
std::wstring setupWithResource(int id, const std::string& bytes);
void discardDamagedSetup();

struct Damage {
  std::string what;
  std::string bytes;
};

std::vector<Damage> tableDamages(const std::string& table);
std::vector<Damage> archiveDamages(const std::string& archive);

struct ArchiveEntry {
  std::string name;
  std::size_t start = 0;    // its name length field
  std::size_t content = 0;  // its first content byte
  std::size_t size = 0;
};
std::vector<ArchiveEntry> archiveEntries(const std::string& archive);

}  // namespace quor::e2e
