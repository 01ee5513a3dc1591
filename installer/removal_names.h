// Which names an old installation folder gives up: the name patterns and
// fixed names, the client's program folders and the files that module
// descriptions and "content.txt" list. Names read from those files are
// outside input: only plain names (isPlainFileName, as for archive records)
// may become paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/xml_node.h"

namespace quor {

// Lower case of every UTF-16 unit (simple case mapping).
std::u16string lowerCase(std::u16string_view text);
// lowerCase(a) == lowerCase(b), without building either.
bool sameIgnoringCase(std::u16string_view a, std::u16string_view b);

// "tmp-*", "eula*.rtf", "hs_err*.log" and "quo*.tmp", ignoring case.
bool matchesRemovalPattern(std::u16string_view name);

// The folder beside an installation folder that holds the old
// installation's files until the new one is complete: the folder's name +
// ".kept", then ".kept2", ".kept3", ... while a name is taken.
std::u16string keptFolderName(std::u16string_view folderName, int attempt);
// The names a remembered leftover may have, ignoring case: a kept folder
// (see above) or a copy moved aside onto a "quo*.tmp" temporary file. Other
// names read back from the registry are not the product's to delete.
bool isKeptFolderName(std::u16string_view name);
bool isMovedAsideCopyName(std::u16string_view name);

// A kept folder holds its marker, written first, and its copies, each named
// by a four-digit number, "-" and the name it had ("0001-client.exe"), so
// that a kept folder whose remembered entry was lost is still recognised.
inline constexpr std::u16string_view kKeptFolderMarkerName = u"quorvella-kept.txt";
std::u16string keptCopyName(int number, std::u16string_view name);
bool isKeptCopyName(std::u16string_view name);
// The folder's names are those of a kept folder: the marker and copies only.
bool looksLikeKeptFolder(const std::vector<std::u16string>& names);
// The marker's text: a first line saying what the folder is, then the token
// its remembered entry carries.
std::u16string keptMarkerText(std::u16string_view token);
bool keptMarkerHolds(std::u16string_view markerText, std::u16string_view token);
// Whether the kept folder's name is one of keptFolderName(folderName, n).
bool isKeptFolderNameOf(std::u16string_view name, std::u16string_view folderName);

// A name beginning with "QUORPROGRAM-", ignoring case.
bool isProgramFolderName(std::u16string_view name);

// The fixed file names of the folder, in the order they are removed.
std::vector<std::u16string> fixedFileNames(std::u16string_view group);

// What a folder shared with other programs gives up besides the module files
// and program folders: the fixed names that carry the product's name, the
// names the installer itself writes ("eula.rtf", the group file, the
// payload's names) and the extra program names of the setup table, each
// once. The name patterns and the generic fixed names ("setup.cfg",
// "gc.log", ...) could be any program's.
std::vector<std::u16string> sharedFolderNames(std::u16string_view group,
                                              const std::vector<std::u16string>& payloadNames,
                                              const std::vector<std::u16string>& extraProgramNames);

// The modules of the payload (the module part of its module files' names, in
// lower case, each once): in a folder shared with other programs only a
// module description whose name carries one of them is the product's.
std::vector<std::u16string> productModules(const std::vector<std::u16string>& payloadNames);

// The first field of every line but the header of a program folder's
// "content.txt": CR dropped, empty lines left out, fields cut at commas.
std::vector<std::u16string> programContentNames(std::u16string_view text);

// The "name" of every "file" child of the description's root that is not
// flagged launcher3only, in document order, as written (not yet checked).
std::vector<std::u16string> moduleFileNames(const XmlNode& description);

}  // namespace quor
