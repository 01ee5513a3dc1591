/*
 * Tries to delete files and folders at once and falls back step by step when the system refuses. A
 * file goes through deletion, a move into the temporary folder, a move within its own folder and
 * finally deferral under its own name. Every fallback adds an entry to one shared list, which
 * scheduleDeferred later hands to the system in the same order. A folder should therefore be
 * deleted after its files, so that its entry follows theirs. One failed move into the temporary
 * folder turns that step off for the rest of the journal.
 */
#include "installer/windows/uninstall_journal.h"

#include <cstdint>

#include "runtime/failures.h"
#include "runtime/log.h"
#include "win32/files.h"
#include "win32/portable/file_path.h"
#include "win32/shell_folders.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"uninst";
constexpr std::uint32_t kMoveFileReplaceExisting = 0x1;   // MOVEFILE_REPLACE_EXISTING
constexpr std::uint32_t kMoveFileDelayUntilReboot = 0x4;  // MOVEFILE_DELAY_UNTIL_REBOOT

// The move onto a temporary name failed after the system created that empty
// file: it is ours and worth nothing, so it goes at once.
void discard(const std::optional<std::u16string>& temporary) {
  // A leftover empty file must not stop the fallback, so an IoError here is swallowed and the
  // caller's handler goes on.
  try {
    win32::removeFile(temporary);
  } catch (const IoError&) {
  }
}

// A failed deletion whose code says whether the path is there needs no
// second call to ask; any other failure is checked by asking.
bool absentAfter(const IoError& failure, const std::u16string& path) {
  constexpr std::int64_t kFileNotFound = 2;   // ERROR_FILE_NOT_FOUND
  constexpr std::int64_t kPathNotFound = 3;   // ERROR_PATH_NOT_FOUND
  constexpr std::int64_t kDirNotEmpty = 145;  // ERROR_DIR_NOT_EMPTY
  // Code 2 or 3 proves absence and 145 proves presence. Another code, such as 5 for access denied,
  // or an IoError without a system code leaves it open, so the path itself is queried.
  if (const auto* os = dynamic_cast<const OsError*>(&failure)) {
    if (os->code() == kFileNotFound || os->code() == kPathNotFound) return true;
    if (os->code() == kDirNotEmpty) return false;
  }
  return !win32::exists(FilePath(path));
}

std::u16string folderOf(const std::u16string& path) {
  // A path without a parent stands for a file in the current directory, hence the dot.
  std::optional<FilePath> parent = FilePath(path).parent();
  return parent ? parent->text() : u".";
}

}  // namespace

bool UninstallJournal::deleteFile(const std::u16string& path) {
  try {
    win32::removeFile(path);
    log(u"Successfully deleted file " + path, kLevelInfo);
    return true;
  } catch (const IoError& failure) {
    // A file that is already gone counts as deleted: the caller only needs its name to be free.
    if (absentAfter(failure, path)) {
      log(u"File " + path + u" did not exists and can thus not be deleted", kLevelInfo, kTag);
      return true;
    }
    log(u"When deleting file " + path + u": " + failure.text(), kLevelInfo, kTag);
  }
  // A move into the temporary folder counts as success although the file still exists under its
  // new name, while a move within its own folder gives false.
  if (!moveToTemporaryFolderFailed_ && moveIntoTemporaryFolder(path)) return true;
  return moveIntoOwnFolder(path);
}

bool UninstallJournal::moveIntoTemporaryFolder(const std::u16string& path) {
  std::optional<std::u16string> temporary;
  try {
    // Looked up on first use and kept for later files.
    if (!temporaryFolder_) temporaryFolder_ = win32::tempFolder();
    temporary = win32::tempFileName(temporaryFolder_, u"quo", 0);
    // The temporary name already exists as an empty file, so the move must be allowed to replace
    // it. Without the copy flag the system does not move across volumes, so a temporary folder on
    // another drive ends in the handler below.
    win32::moveFile(path, temporary, kMoveFileReplaceExisting);
    log(u"Successfully moved " + path + u" into temporary folder in " + *temporary +
            u"; will try to delete it when we exit",
        kLevelInfo, kTag);
    // The new name is deferred, not the old one, which by now may belong to a newly installed
    // file.
    deferred_.push_back(u"f" + FilePath(*temporary).absoluteText());
    return true;
  } catch (const IoError& failure) {
    logDetail(LogMessage(failure),
              u"When trying to move file into temporary folder " + temporary.value_or(u"null") +
                  u"; we will not try it again",
              kLevelInfo, kTag);
    discard(temporary);
    moveToTemporaryFolderFailed_ = true;
    return false;
  }
}

bool UninstallJournal::moveIntoOwnFolder(const std::u16string& path) {
  std::optional<std::u16string> temporary;
  try {
    // The file's own folder is on the same volume, so this is a plain rename and can work where
    // the temporary folder did not.
    temporary = win32::tempFileName(folderOf(path), u"quo", 0);
    win32::moveFile(path, temporary, kMoveFileReplaceExisting);
    log(u"Successfully moved " + path + u" into temporary file " + *temporary +
            u" in current directory; will try to delete it when we exit",
        kLevelInfo, kTag);
    deferred_.push_back(u"f" + FilePath(*temporary).absoluteText());
  } catch (const IoError& failure) {
    logDetail(LogMessage(failure),
              u"When trying to rename file; we will try to delete it when we exit", kLevelInfo,
              kTag);
    discard(temporary);
    // No move worked, so the file keeps its name until the reboot and that name is what gets
    // deferred.
    deferred_.push_back(u"f" + FilePath(path).absoluteText());
  }
  return false;
}

bool UninstallJournal::deleteFolder(const std::u16string& path) {
  try {
    win32::removeDirectory(path);
    log(u"Successfully deleted directory " + path, kLevelInfo, kTag);
    return true;
  } catch (const IoError& failure) {
    // A folder still holding a file renamed by moveIntoOwnFolder fails with 145, is not absent and
    // is deferred behind that file's "f" entry.
    if (absentAfter(failure, path)) {
      log(u"Directory " + path + u" did not exists and can thus not be deleted", kLevelInfo,
          kTag);
      return true;
    }
    log(u"When trying to delete directory " + path + u": " + failure.text() +
            u"; we will try to delete it when we exit",
        kLevelInfo, kTag);
    deferred_.push_back(u"d" + FilePath(path).absoluteText());
    return false;
  }
}

void UninstallJournal::scheduleDeferred() {
  for (const std::u16string& entry : deferred_) {
    try {
      // Dropping the first character removes the "f" or "d" mark, and a move without a destination
      // means deletion. The list is not cleared, so a second call would schedule the same entries
      // again.
      win32::moveFile(entry.substr(1), std::nullopt, kMoveFileDelayUntilReboot);
    } catch (const IoError& failure) {
      log(u"When scheduling deletion of " + entry + u": " + failure.text(), kLevelInfo, kTag);
    }
  }
}

}  // namespace quor
