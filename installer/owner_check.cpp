#include "installer/owner_check.h"

#include <algorithm>

#include "installer/removal_names.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quor {

namespace {

constexpr std::size_t kDriveRootLength = 3;  // "C:\"

bool isDriveRoot(std::u16string_view prefix) {
  return prefix.size() == kDriveRootLength && prefix[1] == u':';
}

bool isSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool isLetter(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

bool isForbiddenUnit(char16_t unit) {
  return unit < 0x20 || std::u16string_view(u"*?\"<>|").find(unit) != std::u16string_view::npos;
}

std::optional<std::u16string> whyNotPlainName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return std::nullopt;
  if (name.back() == u'.' || name.back() == u' ') {
    return u"the name \"" + std::u16string(name) +
           u"\" in it ends with a dot or a blank, which the system drops";
  }
  return std::nullopt;
}

// The path's folders from `from` segments deep to the path's own folder.
FilePath ancestor(const FilePath& path, std::size_t depth) {
  FilePath at(path.prefix());
  for (std::size_t i = 0; i < depth; ++i) at = FilePath(at, path.segments()[i]);
  return at;
}

}  // namespace

std::optional<std::u16string> whyNotPlainSpelling(std::u16string_view spelling) {
  if (spelling.size() < kDriveRootLength || !isLetter(spelling[0]) || spelling[1] != u':' ||
      !isSeparator(spelling[2])) {
    return u"it is not an absolute local path";
  }
  const std::u16string_view rest = spelling.substr(kDriveRootLength);
  if (rest.find(u':') != std::u16string_view::npos) return u"it names a stream or a device";
  if (std::any_of(rest.begin(), rest.end(), isForbiddenUnit)) {
    return u"it holds a character no file name may hold";
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !isSeparator(rest[i])) continue;
    if (auto reason = whyNotPlainName(rest.substr(start, i - start))) return reason;
    start = i + 1;
  }
  return std::nullopt;
}

std::u16string identityText(const FileIdentity& identity) {
  return u"id:" + hex32(identity.volume) + u":" + hex64(identity.index);
}

bool liesWithin(const FilePath& path, const FilePath& folder) {
  if (!sameIgnoringCase(path.prefix(), folder.prefix())) return false;
  const auto& inner = path.segments();
  const auto& outer = folder.segments();
  if (inner.size() < outer.size()) return false;
  for (std::size_t i = 0; i < outer.size(); ++i) {
    if (!sameIgnoringCase(inner[i], outer[i])) return false;
  }
  return true;
}

std::optional<FilePath> OwnerCheck::resolved(std::u16string_view path) {
  if (whyNotPlainSpelling(path)) return std::nullopt;
  std::optional<FilePath> full = facts_.resolve(FilePath(path));
  if (!full || !isDriveRoot(full->prefix())) return std::nullopt;
  return full;
}

bool OwnerCheck::same(std::u16string_view a, std::u16string_view b) {
  const std::optional<FilePath> first = resolved(a);
  const std::optional<FilePath> second = resolved(b);
  return first && second && *first == *second;
}

void OwnerCheck::add(std::u16string_view path, bool within) {
  for (const Named& named : added_) {
    if (named.spelling == path && named.within == within) return;
  }
  const std::optional<FilePath> full = resolved(path);
  if (!full) {
    log(u"Does not take " + std::u16string(path) +
            u" for one of the product's places: it cannot be resolved as written",
        kLevelWarning, u"uninst");
    return;
  }
  added_.push_back({std::u16string(path), within, *full});
  for (const Place& place : places_) {
    if (place.path == *full && place.within == within) return;
  }
  if (!within) {
    places_.push_back({*full, false, std::nullopt});
  } else if (remembering_ && facts_.kind(*full) == PathKind::Missing) {
    // Its identity is taken when it is first asked for, once it is there.
    places_.push_back({*full, true, std::nullopt, true});
  } else {
    places_.push_back({*full, true, facts_.identity(*full)});
  }
}

// A removal that names a path as a place and then deletes it asks about
// the same spelling twice: while it runs, the first answer stands.
std::optional<FilePath> OwnerCheck::resolvedOnce(std::u16string_view path) {
  if (remembering_) {
    for (const Named& named : added_) {
      if (named.spelling == path) return named.full;
    }
  }
  return resolved(path);
}

void OwnerCheck::ownFolder(std::u16string_view folder) { add(folder, true); }

void OwnerCheck::ownPath(std::u16string_view path) { add(path, false); }

// The nearest place that holds the path.
OwnerCheck::Place* OwnerCheck::placeOf(const FilePath& path) {
  Place* nearest = nullptr;
  for (Place& place : places_) {
    const bool holds = place.within ? liesWithin(path, place.path) : path == place.path;
    if (holds && (!nearest || place.path.segments().size() > nearest->path.segments().size())) {
      nearest = &place;
    }
  }
  return nearest;
}

// A folder that holds the product's files is entered only as itself: not
// through a junction or link from the place down to the path.
std::optional<std::u16string> OwnerCheck::whyNotOnTheWay(const Place& place, const FilePath& path) {
  if (!place.within) return std::nullopt;
  for (std::size_t depth = place.path.segments().size(); depth < path.segments().size(); ++depth) {
    const FilePath folder = ancestor(path, depth);
    if (facts_.kind(folder) == PathKind::ReparsePoint) {
      return u"it is reached through the reparse point " + folder.text();
    }
  }
  return std::nullopt;
}

std::optional<std::u16string> OwnerCheck::whyNotTheProducts(std::u16string_view path,
                                                            Expected expected) {
  return judge(path, expected).reason;
}

// Resolved once: each resolution asks the disk for every level of the path.
OwnerCheck::Judgement OwnerCheck::judge(std::u16string_view path, Expected expected) {
  if (auto reason = whyNotPlainSpelling(path)) return {std::nullopt, reason};
  if (std::optional<FilePath> nothingThere = belowAbsentPlace(FilePath(path))) {
    return {nothingThere, std::nullopt, true};
  }
  const std::optional<FilePath> full = resolvedOnce(path);
  if (!full) return {std::nullopt, u"it cannot be resolved"};
  bool missing = false;
  if (auto reason = whyNotResolvedProducts(*full, expected, missing)) return {std::nullopt, reason};
  return {full, std::nullopt, missing};
}

// Below a product folder that is not there, nothing is there to take: one
// look at the folder answers what resolving would walk the disk for (a fresh
// install asks about every name an older version may have left).
std::optional<FilePath> OwnerCheck::belowAbsentPlace(const FilePath& spelled) {
  const std::optional<FilePath> full = facts_.full(spelled);
  if (!full || !isDriveRoot(full->prefix())) return std::nullopt;
  for (Place& place : places_) {
    if (place.within && liesWithin(*full, place.path) && placeMissing(place)) return full;
  }
  return std::nullopt;
}

bool OwnerCheck::placeMissing(Place& place) {
  if (place.knownMissing) return true;
  const bool absent = facts_.kind(place.path) == PathKind::Missing;
  place.knownMissing = absent && remembering_;
  return absent;
}

void OwnerCheck::forgetAbsences() {
  for (Place& place : places_) place.knownMissing = false;
}

std::optional<std::u16string> OwnerCheck::whyNotResolvedProducts(const FilePath& full,
                                                                 Expected expected,
                                                                 bool& missing) {
  Place* place = placeOf(full);
  if (!place) return u"it lies outside the product's places";
  if (place->within) {
    // Asked for every path: the index tells a folder swapped at the same
    // path, which is on the same volume unless reached through a reparse
    // point, and those are refused on their own.
    if (place->identity) {
      const std::optional<std::uint64_t> now = facts_.index(place->path);
      if (now && *now != place->identity->index) {
        return u"the folder " + place->path.text() + u" is no longer the one this run found";
      }
    } else {
      place->identity = facts_.identity(place->path);
    }
  }
  if (auto reason = whyNotOnTheWay(*place, full)) return reason;
  switch (facts_.kind(full)) {
    case PathKind::Missing:
      missing = true;
      return std::nullopt;
    case PathKind::File:
      if (expected == Expected::Folder) return u"it is a file, not a folder";
      return std::nullopt;
    case PathKind::Folder:
      if (expected == Expected::File) return u"it is a folder, not a file";
      return std::nullopt;
    case PathKind::ReparsePoint:
      return u"it is a reparse point (a junction or a link)";
    case PathKind::Unknown:
      break;
  }
  return u"what it is cannot be told";
}

std::optional<FilePath> OwnerCheck::accept(std::u16string_view path, Expected expected) {
  return std::move(acceptance(path, expected).path);
}

OwnerCheck::Acceptance OwnerCheck::acceptance(std::u16string_view path, Expected expected) {
  Judgement judgement = judge(path, expected);
  if (judgement.reason) {
    log(u"Leaves " + std::u16string(path) + u" alone: " + *judgement.reason, kLevelWarning,
        u"uninst");
  }
  return {std::move(judgement.path), judgement.missing};
}

}  // namespace quor
