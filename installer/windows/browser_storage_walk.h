// The current user's Flash and Silverlight storage, walked for the agreement
// records of installer/browser_storage.h. Everything found there is outside
// input: it is only listed and read, never written, moved or deleted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/xml_node.h"
#include "installer/agreement.h"
#include "installer/browser_storage.h"
#include "win32/portable/file_path.h"

namespace quor {

// The entries of the shared-objects folder; records older than the cutoff,
// taken when the store was opened, are expired. Every listing and read of
// a lookup draws on its one budget.
struct FlashStore {
  std::vector<FilePath> randomFolders;
  std::int64_t cutoff = 0;
  std::shared_ptr<StorageBudget> budget = std::make_shared<StorageBudget>();
};

// Lower-cased "id.dat" text -> the "id.dat" files holding it, in the order
// found; only texts that can name a site are kept.
struct SilverlightStore {
  std::map<std::u16string, std::vector<FilePath>> siteMap;
  std::int64_t cutoff = 0;
  std::shared_ptr<StorageBudget> budget = std::make_shared<StorageBudget>();
};

// A missing application-data folder gives an empty store.
FlashStore openFlashStore(std::int64_t userToken,
                          std::shared_ptr<StorageBudget> budget = std::make_shared<StorageBudget>());
// The first fresh record below a random folder + domainAndPath; none for
// an absent path or one that would leave the random folder.
std::optional<PreacceptedEula> findFlashRecord(const FlashStore& store,
                                               const std::optional<std::u16string>& domainAndPath);

SilverlightStore openSilverlightStore(
    std::int64_t userToken,
    std::shared_ptr<StorageBudget> budget = std::make_shared<StorageBudget>());
// The first fresh "quoreula.xml" in a folder beside an "id.dat" that names
// "http://" + domain; unreadable and malformed records are logged and passed.
std::optional<PreacceptedEula> findSilverlightRecord(const SilverlightStore& store,
                                                     const std::optional<std::u16string>& domain);

// Without a configuration the vendor's own Flash path and Silverlight domain;
// with one, its checks in document order. Both stores share one budget; a
// walk it ends gives what was found so far. Failures outside the I/O and
// format families pass to the caller.
std::vector<PreacceptedEula> findPreacceptedEulas(std::int64_t userToken,
                                                  const XmlNode* configuration);

}  // namespace quor
