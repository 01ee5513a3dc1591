#include "installer/windows/uninstall_journal.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "installer/removal_names.h"
#include "installer/windows/kept_registry.h"
#include "installer/windows/windows_path_facts.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "win32/file_streams.h"
#include "win32/files.h"
#include "win32/shell_folders.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"uninst";
constexpr std::uint32_t kMoveFileReplaceExisting = 0x1;   // MOVEFILE_REPLACE_EXISTING
constexpr std::uint32_t kMoveFileCopyAllowed = 0x2;       // MOVEFILE_COPY_ALLOWED
constexpr std::uint32_t kMoveFileDelayUntilReboot = 0x4;  // MOVEFILE_DELAY_UNTIL_REBOOT

void info(const std::u16string& text) { log(text, kLevelInfo, kTag); }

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

void logAbsentFile(const std::u16string& path) {
  info(u"File " + path + u" did not exists and can thus not be deleted");
}

void logAbsentFolder(const std::u16string& path) {
  info(u"Directory " + path + u" did not exists and can thus not be deleted");
}

// The marker goes in first, so that the folder is known as a kept one even
// when its entry is lost.
bool writeKeptMarker(const FilePath& folder, const std::u16string& token) {
  try {
    win32::FileWriteStream marker(FilePath(folder, kKeptFolderMarkerName).text());
    marker.write(keptMarkerText(token));
    marker.close();
    return true;
  } catch (const IoError& failure) {
    info(u"When writing the marker of " + folder.text() + u": " + failure.text());
    return false;
  }
}

// Given back by the rollback: the kept folder, empty again but for its
// marker, goes.
class KeptFolderRemoval final : public KeptItem {
 public:
  KeptFolderRemoval(FilePath folder, Leftovers* leftovers, OwnerCheck& owner)
      : folder_(std::move(folder)), leftovers_(leftovers), owner_(owner) {}
  void putBack() override {
    // A copy that could not be put back stays, and the entry with it.
    for (const std::u16string& name : win32::list(folder_)) {
      if (lowerCase(name) != kKeptFolderMarkerName) {
        info(u"The folder " + folder_.text() + u" still holds " + name +
             u"; we will try again in the next run");
        return;
      }
    }
    if (deleteKeptFolder(folder_, owner_) && leftovers_) {
      leftovers_->forget(u"d" + folder_.absoluteText());
    }
  }

 private:
  FilePath folder_;
  Leftovers* leftovers_;
  OwnerCheck& owner_;
};

// A copy that the fallback moves made while keeping: moved back on rollback.
class MovedBack final : public KeptItem {
 public:
  MovedBack(std::u16string original, std::u16string copy, Leftovers* leftovers, OwnerCheck& owner)
      : original_(std::move(original)),
        copy_(std::move(copy)),
        leftovers_(leftovers),
        owner_(owner) {}
  void putBack() override {
    if (!owner_.accept(copy_, Expected::File) || !owner_.accept(original_, Expected::File)) return;
    try {
      win32::moveFile(copy_, original_, kMoveFileReplaceExisting | kMoveFileCopyAllowed);
      info(u"Put back " + original_);
    } catch (const IoError& failure) {
      log(u"Could not put back " + original_ + u" from " + copy_ + u": " + failure.text(),
          kLevelWarning, kTag);
      return;
    }
    if (leftovers_) leftovers_->forget(u"f" + copy_);
  }

 private:
  std::u16string original_;
  std::u16string copy_;
  Leftovers* leftovers_;
  OwnerCheck& owner_;
};

}  // namespace

FilePath keptFolderFor(const FilePath& folder) {
  const KeptFolderBase base = keptFolderBase(folder);
  constexpr int kAttempts = 1000;
  for (int attempt = 1;; ++attempt) {
    FilePath candidate(base.parent, keptFolderName(base.name, attempt));
    if (attempt == kAttempts || !win32::exists(candidate)) return candidate;
  }
}

UninstallJournal::UninstallJournal() : owner_(windowsPathFacts()) {}

UninstallJournal::UninstallJournal(Leftovers& leftovers)
    : owner_(windowsPathFacts()), leftovers_(&leftovers) {}

void UninstallJournal::sweepLeftovers(const std::optional<FilePath>& folder) {
  if (!leftovers_) return;
  leftovers_->sweep(owner_);
  if (folder) leftovers_->sweepUnrememberedKeptFolders(*folder, owner_);
}

// The move onto a temporary name failed after the system created that empty
// file: it is ours and worth nothing, so it goes at once.
void UninstallJournal::discard(const std::optional<std::u16string>& temporary) {
  if (!temporary || !owner_.accept(*temporary, Expected::File)) return;
  try {
    win32::removeFile(temporary);
  } catch (const IoError&) {
  }
}

void UninstallJournal::keepInto(InstallJournal& keeper, FilePath keptFolder) {
  keeper_ = &keeper;
  keptFolder_ = std::move(keptFolder);
}

bool UninstallJournal::makeKeptFolder() {
  if (keptFolderMade_ || keptFolderFailed_) return keptFolderMade_;
  const std::u16string entry = u"d" + keptFolder_->absoluteText();
  keptToken_ = Leftovers::newToken();
  // Remembered first, and the marker written before any copy: a run killed
  // after this leaves nothing that the next run cannot prove its own.
  if (leftovers_) leftovers_->remember(entry, keptToken_);
  const bool made = win32::makeDirectory(*keptFolder_);
  if (made) {
    owner_.forgetAbsences();
    owner_.ownFolder(keptFolder_->text());
  }
  if (!made || !writeKeptMarker(*keptFolder_, keptToken_)) {
    info(u"Could not make the folder " + keptFolder_->text() +
         u" to keep the old installation in; its files are deleted instead");
    if (made) deleteKeptFolder(*keptFolder_, owner_);
    if (leftovers_) leftovers_->forget(entry);
    keptFolderFailed_ = true;
    return false;
  }
  keptFolderMade_ = true;
  keeper_->keep(std::make_unique<KeptFolderRemoval>(*keptFolder_, leftovers_, owner_));
  return true;
}

bool UninstallJournal::keepFile(const std::u16string& path) {
  if (!makeKeptFolder()) return false;
  const FilePath original(path);
  const FilePath copy(*keptFolder_, keptCopyName(++keptCount_, original.name()));
  try {
    win32::moveFile(path, copy.text(), kMoveFileCopyAllowed);
  } catch (const IoError& failure) {
    info(u"When keeping file " + path + u": " + failure.text());
    // Across volumes the copy may stand while the original could not go.
    discard(copy.text());
    return false;
  }
  info(u"Kept " + path + u" as " + copy.text() + u" until the new installation is complete");
  keeper_->keepFile(original, copy);
  return true;
}

bool UninstallJournal::deleteFile(const std::u16string& path) {
  const OwnerCheck::Acceptance accepted = owner_.acceptance(path, Expected::File);
  if (!accepted.path) return false;
  if (accepted.missing) {
    logAbsentFile(path);
    return true;
  }
  if (keeper_) {
    if (!win32::exists(FilePath(path))) {
      logAbsentFile(path);
      return true;
    }
    if (keepFile(path)) return true;
  }
  try {
    win32::removeFile(path);
    log(u"Successfully deleted file " + path, kLevelInfo);
    return true;
  } catch (const IoError& failure) {
    if (absentAfter(failure, path)) {
      logAbsentFile(path);
      return true;
    }
    info(u"When deleting file " + path + u": " + failure.text());
  }
  if (!moveToTemporaryFolderFailed_ && moveIntoTemporaryFolder(path)) return true;
  return moveIntoOwnFolder(path);
}

void UninstallJournal::movedAway(const std::u16string& path, const std::u16string& copy) {
  movedAside_.push_back(copy);
  deferred_.push_back(u"f" + copy);
  if (leftovers_) leftovers_->remember(u"f" + copy, Leftovers::fileProof(copy).value_or(u""));
  if (keeper_) keeper_->keep(std::make_unique<MovedBack>(path, copy, leftovers_, owner_));
}

bool UninstallJournal::moveIntoTemporaryFolder(const std::u16string& path) {
  std::optional<std::u16string> temporary;
  try {
    if (!temporaryFolder_) temporaryFolder_ = win32::tempFolder();
    temporary = win32::tempFileName(temporaryFolder_, u"quo", 0);
    owner_.ownPath(*temporary);
    win32::moveFile(path, temporary, kMoveFileReplaceExisting);
    info(u"Successfully moved " + path + u" into temporary folder in " + *temporary +
         u"; will try to delete it when we exit");
    movedAway(path, FilePath(*temporary).absoluteText());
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
    temporary = win32::tempFileName(folderOf(path), u"quo", 0);
    owner_.ownPath(*temporary);
    win32::moveFile(path, temporary, kMoveFileReplaceExisting);
    info(u"Successfully moved " + path + u" into temporary file " + *temporary +
         u" in current directory; will try to delete it when we exit");
    movedAway(path, FilePath(*temporary).absoluteText());
  } catch (const IoError& failure) {
    logDetail(LogMessage(failure),
              u"When trying to rename file; we will try to delete it when we exit", kLevelInfo,
              kTag);
    discard(temporary);
    deferred_.push_back(u"f" + FilePath(path).absoluteText());
  }
  return false;
}

bool UninstallJournal::deleteFolder(const std::u16string& path) {
  const OwnerCheck::Acceptance accepted = owner_.acceptance(path, Expected::Folder);
  if (!accepted.path) return false;
  if (accepted.missing) {
    logAbsentFolder(path);
    return true;
  }
  if (keeper_ && win32::exists(FilePath(path))) {
    // It goes with the commit, once the new installation stands.
    waitingFolders_.push_back(path);
    return true;
  }
  try {
    win32::removeDirectory(path);
    info(u"Successfully deleted directory " + path);
    return true;
  } catch (const IoError& failure) {
    if (absentAfter(failure, path)) {
      logAbsentFolder(path);
      return true;
    }
    info(u"When trying to delete directory " + path + u": " + failure.text() +
         u"; we will try to delete it when we exit");
    deferred_.push_back(u"d" + FilePath(path).absoluteText());
    return false;
  }
}

void UninstallJournal::keepKeyTree(std::int64_t root, const std::u16string& path,
                                   std::vector<std::u16string> spared) {
  if (!keeper_) return;
  bool absent = false;
  keeper_->keep(quor::keepKeyTree(root, path, std::move(spared), &absent));
  if (absent) absentKeys_.emplace_back(root, path);
}

bool UninstallJournal::sawAbsentKey(std::int64_t root, std::u16string_view path) const {
  return std::any_of(absentKeys_.begin(), absentKeys_.end(), [&](const auto& key) {
    return key.first == root && sameIgnoringCase(key.second, path);
  });
}

void UninstallJournal::keepValue(std::int64_t root, const std::u16string& keyPath,
                                 const std::u16string& name) {
  if (keeper_) keeper_->keep(quor::keepValue(root, keyPath, name));
}

void UninstallJournal::deleteKept() {
  InstallJournal* keeper = std::exchange(keeper_, nullptr);
  if (keeper == nullptr) return;
  if (!keeper->keptFiles().empty()) info(u"Deletes the old installation's files kept until now");
  for (const KeptFile& file : keeper->keptFiles()) deleteFile(file.copy.text());
}

void UninstallJournal::commit(const std::vector<FilePath>& written) {
  deleteKept();
  for (const std::u16string& folder : std::exchange(waitingFolders_, {})) {
    if (!holdsWritten(folder, true, written)) deleteFolder(folder);
  }
  if (keptFolderMade_) {
    const std::u16string marker = FilePath(*keptFolder_, kKeptFolderMarkerName).text();
    if (deleteFile(marker) && deleteFolder(keptFolder_->text()) && leftovers_) {
      leftovers_->forget(u"d" + keptFolder_->absoluteText());
    }
  }
  retryMovedAside();
  scheduleDeferredExcept(written);
}

// A copy moved aside a moment ago is often free by the end of the run.
void UninstallJournal::retryMovedAside() {
  for (const std::u16string& copy : movedAside_) {
    if (!owner_.accept(copy, Expected::File) || !Leftovers::deleteCopy(copy)) continue;
    if (leftovers_) leftovers_->forget(u"f" + copy);
    std::erase(deferred_, u"f" + copy);
  }
}

void UninstallJournal::scheduleDeferredExcept(const std::vector<FilePath>& written) {
  std::erase_if(deferred_, [&](const std::u16string& entry) {
    const bool wroteIt = holdsWritten(entry.substr(1), entry[0] == u'd', written);
    if (wroteIt) {
      info(u"Does not schedule deletion of " + entry + u": the new installation wrote it");
    }
    return wroteIt;
  });
  scheduleDeferred();
}

// Compared as the system resolves the paths, so that no spelling of a
// written path is scheduled for deletion.
bool UninstallJournal::holdsWritten(const std::u16string& path, bool folder,
                                    const std::vector<FilePath>& written) {
  const std::optional<FilePath> resolved = owner_.resolved(path);
  if (!resolved) return false;
  for (const FilePath& one : written) {
    const std::optional<FilePath> wrote = owner_.resolved(one.text());
    if (wrote && (folder ? liesWithin(*wrote, *resolved) : *wrote == *resolved)) return true;
  }
  return false;
}

// Only what the owner check accepts, as the kind it was deferred as, and
// only while it is there.
void UninstallJournal::scheduleDeferred() {
  for (const std::u16string& entry : deferred_) {
    const std::u16string path = entry.substr(1);
    if (!owner_.accept(path, entry[0] == u'd' ? Expected::Folder : Expected::File)) continue;
    if (!win32::exists(FilePath(path))) continue;
    try {
      win32::moveFile(entry.substr(1), std::nullopt, kMoveFileDelayUntilReboot);
    } catch (const IoError& failure) {
      info(u"When scheduling deletion of " + entry + u": " + failure.text());
    }
  }
}

}  // namespace quor
