#include "installer/windows/pending_reboot_deletions.h"

#include <optional>

#include "installer/pending_deletions.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "win32/portable/registry_paths.h"
#include "win32/registry.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"uninst";
constexpr std::u16string_view kSessionManager =
    u"System\\CurrentControlSet\\Control\\Session Manager";
constexpr std::u16string_view kPendingValue = u"PendingFileRenameOperations";
constexpr std::uint32_t kRegMultiSz = 7;

std::u16string asText(const Bytes& data) {
  std::u16string text(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  return text;
}

Bytes asData(const std::u16string& text) {
  Bytes data;
  data.reserve(text.size() * 2);
  for (char16_t unit : text) {
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return data;
}

}  // namespace

void dropPendingDeletionsWithin(const std::vector<FilePath>& folders, OwnerCheck& owner) {
  std::vector<FilePath> resolvedFolders;
  for (const FilePath& folder : folders) {
    if (std::optional<FilePath> resolved = owner.resolved(folder.text())) {
      resolvedFolders.push_back(*resolved);
    }
  }
  std::u16string value;
  try {
    win32::ScopedKey key(win32::openKey(kHkeyLocalMachine, std::u16string(kSessionManager),
                                        kKeyQueryValue));
    value = asText(win32::readValue(key.get(), std::u16string(kPendingValue)).data());
  } catch (const IoError&) {
    return;  // none wait
  }
  const PendingDeletionsEdit edit = withoutPendingDeletions(value, [&](const FilePath& path) {
    const std::optional<FilePath> resolved = owner.resolved(path.text());
    if (!resolved) return false;
    for (const FilePath& folder : resolvedFolders) {
      if (liesWithin(*resolved, folder)) return true;
    }
    return false;
  });
  if (edit.dropped.empty()) return;
  try {
    win32::ScopedKey key(win32::openKey(kHkeyLocalMachine, std::u16string(kSessionManager),
                                        kKeySetValue));
    if (edit.kept.empty()) {
      win32::deleteValue(key.get(), std::u16string(kPendingValue));
    } else {
      win32::writeValue(key.get(), std::u16string(kPendingValue),
                        RegistryValue(kRegMultiSz, asData(edit.kept)));
    }
  } catch (const IoError& failure) {
    log(u"Could not drop the deletions waiting for the next reboot of what the new installation "
        u"writes: " + failure.text(),
        kLevelWarning, kTag);
    return;
  }
  for (const std::u16string& path : edit.dropped) {
    log(u"Drops the deletion of " + path +
            u" waiting for the next reboot: the new installation writes there",
        kLevelInfo, kTag);
  }
}

}  // namespace quor
