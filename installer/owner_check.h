// OwnerCheck: the one place that decides whether a path is the product's.
// Every deletion, move and reboot schedule of every run mode asks it first.
// A path is judged as the system resolves it (full path, "." and ".."
// resolved, short and long form alike, case ignored), never by its spelling:
// it must lie in one of the places the run named as the product's, be
// reached without passing through a reparse point below that place, and be
// of the kind the caller means (a file rule never takes a folder, a folder
// rule never a file). A refusal is logged at WARNING with the reason and the
// path is left alone. The system answers through PathFacts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32/portable/file_identity.h"
#include "win32/portable/file_path.h"

namespace quor {

class PathFacts {
 public:
  virtual ~PathFacts() = default;
  // The full path the system resolves the path to, the part that exists in
  // its long form; none when it cannot be resolved.
  virtual std::optional<FilePath> resolve(const FilePath& path) = 0;
  // The full path the system makes of the spelling without asking the disk
  // (GetFullPathNameW); none when it makes none.
  virtual std::optional<FilePath> full(const FilePath& path) = 0;
  virtual PathKind kind(const FilePath& path) = 0;
  // None when nothing is there or it cannot be opened.
  virtual std::optional<FileIdentity> identity(const FilePath& path) = 0;
  // Its file index alone, a cheaper look than the whole identity.
  virtual std::optional<std::uint64_t> index(const FilePath& path) = 0;
};

// Why the system might resolve the spelling to another path than it reads
// as, or none: it must be an absolute local path (a drive, a colon and a
// backslash), without a name ending in a dot or a blank (the system drops
// them), a stream or device colon, or a wildcard.
std::optional<std::u16string> whyNotPlainSpelling(std::u16string_view spelling);

// The path is the folder or lies below it; both resolved, case ignored.
bool liesWithin(const FilePath& path, const FilePath& folder);

// "id:" + volume serial + ":" + file index, both in hexadecimal.
std::u16string identityText(const FileIdentity& identity);

enum class Expected { File, Folder };

class OwnerCheck {
 public:
  explicit OwnerCheck(PathFacts& facts) : facts_(facts) {}

  // The folder and everything in it are the product's. Its identity is
  // taken now when it exists (or when it is first asked for), so that a
  // folder swapped for another later is not taken for it.
  void ownFolder(std::u16string_view folder);
  // This path alone is the product's (a shortcut, a copy the run made).
  void ownPath(std::u16string_view path);

  // The resolved path when the product may delete, move or schedule the
  // path as the expected kind; a missing path is accepted (there is nothing
  // to take). Otherwise none, and a WARNING names the path and why.
  std::optional<FilePath> accept(std::u16string_view path, Expected expected);
  // The same, and whether the check saw nothing at the path: a caller that
  // would look again to tell a missing path need not.
  struct Acceptance {
    std::optional<FilePath> path;
    bool missing = false;
  };
  Acceptance acceptance(std::u16string_view path, Expected expected);
  // The reason alone, logged by nobody.
  std::optional<std::u16string> whyNotTheProducts(std::u16string_view path, Expected expected);
  // The path as the system resolves it; none when it cannot be resolved.
  std::optional<FilePath> resolved(std::u16string_view path);
  // The two spellings resolve to the same path.
  bool same(std::u16string_view a, std::u16string_view b);

  // While a removal runs it only takes things away: a product folder found
  // missing is not looked at again until the scope ends (a fresh install
  // asks about dozens of names in each menu folder an older version may
  // have had). Whoever makes a folder meanwhile calls forgetAbsences().
  class AbsencesRemembered {
   public:
    explicit AbsencesRemembered(OwnerCheck& owner) : owner_(owner) { owner_.remembering_ = true; }
    ~AbsencesRemembered() {
      owner_.forgetAbsences();
      owner_.remembering_ = false;
    }
    AbsencesRemembered(const AbsencesRemembered&) = delete;
    AbsencesRemembered& operator=(const AbsencesRemembered&) = delete;

   private:
    OwnerCheck& owner_;
  };
  void forgetAbsences();

 private:
  struct Place {
    FilePath path;
    bool within;  // the folder and its content, or the path alone
    std::optional<FileIdentity> identity;
    bool knownMissing = false;  // only while absences are remembered
  };
  struct Judgement {
    std::optional<FilePath> path;  // resolved, when the product may take it
    std::optional<std::u16string> reason;  // why not, otherwise
    bool missing = false;  // nothing is at the path
  };
  Judgement judge(std::u16string_view path, Expected expected);
  std::optional<FilePath> belowAbsentPlace(const FilePath& spelled);
  bool placeMissing(Place& place);
  Place* placeOf(const FilePath& path);
  std::optional<std::u16string> whyNotOnTheWay(const Place& place, const FilePath& path);
  std::optional<std::u16string> whyNotResolvedProducts(const FilePath& full, Expected expected,
                                                      bool& missing);
  void add(std::u16string_view path, bool within);
  std::optional<FilePath> resolvedOnce(std::u16string_view path);

  PathFacts& facts_;
  std::vector<Place> places_;
  // Spellings already taken for a place, as resolved then: the removal
  // names the same shortcut and menu folder once for every language.
  struct Named {
    std::u16string spelling;
    bool within;
    FilePath full;
  };
  std::vector<Named> added_;
  bool remembering_ = false;
};

}  // namespace quor
