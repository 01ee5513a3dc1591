// The shell's special folders and the temporary folder and file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/bytes.h"

namespace quor::win32 {

// SHGetFolderPathW for a CSIDL value with a user token (0 for the current
// user) and SHGFP_TYPE_* flags; none when the call fails. A folder found is
// remembered for the process, unless CSIDL_FLAG_CREATE asks for it to be made.
std::optional<std::u16string> folderPath(int csidl, std::int64_t token, std::uint32_t flags);

// Known folder ids in memory order: FOLDERID_LocalAppDataLow
// {A520A1A4-1780-4FF6-BD18-167343C5AF16}, FOLDERID_Downloads
// {374DE290-123F-4565-9164-39C4925E467B}.
inline const Bytes kLocalAppDataLowId = {0xA4, 0xA1, 0x20, 0xA5, 0x80, 0x17, 0xF6, 0x4F,
                                         0xBD, 0x18, 0x16, 0x73, 0x43, 0xC5, 0xAF, 0x16};
inline const Bytes kDownloadsId = {0x90, 0xE2, 0x4D, 0x37, 0x3F, 0x12, 0x65, 0x45,
                                   0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B};

// SHGetKnownFolderPath for a folder id (the 16 bytes of its GUID in memory
// order) and KF_FLAG_* flags. None when the system lacks the function or
// gives no text; a failing HRESULT raises an OsError with the last error.
std::optional<std::u16string> knownFolderPath(const Bytes& folderId, std::uint32_t flags,
                                              std::int64_t token);

// The temporary folder with its trailing backslash; OsError when the system
// gives none, IoError "Unexpected lengths n and m" when its length changes.
std::u16string tempFolder();

// GetTempFileNameW: a new name in the folder (with unique 0 the system
// creates the file); none when folder or prefix is absent; OsError on failure.
std::optional<std::u16string> tempFileName(const std::optional<std::u16string>& folder,
                                           const std::optional<std::u16string>& prefix,
                                           std::uint32_t unique);

}  // namespace quor::win32
