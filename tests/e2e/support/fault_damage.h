// Damaged copies of the installer's two embedded resources for the fault
// matrix: the setup table and the payload archive cut short and with single
// bits flipped, at offsets found by walking their structures, so that every
// structure is hit once or twice instead of at hundreds of random places.
// Both are packed streams: damage inside the layout is packed again with
// checksums that match, so that the layout's own checks meet it; damage to
// the packed stream (its header, its deflate data, a file's content packed
// again under the old checksums) must be found by the stream's checks.
#pragma once

#include <string>
#include <vector>

namespace quor::e2e {

constexpr int kPayloadResource = 10700;
constexpr int kSetupTableResource = 10800;

// The bytes of an RT_RCDATA resource of a program.
std::string embeddedResource(const std::wstring& program, int id);
// The layout inside a packed resource, and a layout packed as quorpack does.
std::string unpacked(const std::string& packed);
std::string packed(const std::string& plain);

// A copy of quorsetup.exe beside the test whose resource `id` holds `bytes`;
// the same copy is updated for every damage until it is discarded.
std::wstring setupWithResource(int id, const std::string& bytes);
void discardDamagedSetup();

struct Damage {
  std::string what;
  std::string bytes;
};

// Damage to the layout of the unpacked table or archive, each packed again.
std::vector<Damage> tableDamages(const std::string& table);
std::vector<Damage> archiveDamages(const std::string& archive);
// Damage to a packed resource that its header and the deflate data's
// checksum reveal before anything is inflated: header fields, cuts and
// flips in the deflate data, bytes after them.
std::vector<Damage> packedDamages(const std::string& packedBytes);
// Damage to the deflate data behind a checksum made to match: only
// inflating them reveals it.
std::vector<Damage> resealedDamages(const std::string& packedBytes);
// A bit of a file's content flipped in the unpacked archive, packed again
// behind the original checksums, or behind the original checksum of the
// unpacked bytes alone (found only when the last byte is inflated).
std::vector<Damage> contentDamages(const std::string& packedArchive, bool resealedData);

struct ArchiveEntry {
  std::string name;
  std::size_t start = 0;    // its name length field
  std::size_t content = 0;  // its first content byte
  std::size_t size = 0;
};
std::vector<ArchiveEntry> archiveEntries(const std::string& archive);

}  // namespace quor::e2e
