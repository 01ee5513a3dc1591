#include "installer/windows/kept_registry.h"

#include <optional>

#include "runtime/failures.h"
#include "runtime/log.h"
#include "win32/portable/registry_paths.h"
#include "win32/registry.h"
#include "win32/registry_copy.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"uninst";

void logPutBackFailure(const std::u16string& what, const IoError& failure) {
  log(u"When putting back " + what + u": " + failure.text(), kLevelWarning, kTag);
}

class KeptKeyTree final : public KeptItem {
 public:
  KeptKeyTree(std::int64_t root, std::u16string path, std::vector<std::u16string> spared,
              bool* absent)
      : root_(root), path_(std::move(path)), spared_(std::move(spared)) {
    try {
      copy_ = win32::copyKeyTree(root_, path_, spared_, absent);
    } catch (const IoError& failure) {
      log(u"When keeping " + path_ + u": " + failure.text(), kLevelWarning, kTag);
      unreadable_ = true;
    }
  }

  void putBack() override {
    // A tree that could not be read is not replaced by a guess.
    if (unreadable_) return;
    try {
      win32::deleteKeyTreeExcept(root_, path_, spared_);
    } catch (const IoError&) {
      // not there: nothing of the new installation to undo
    }
    if (!copy_) return;
    try {
      win32::writeKeyTree(root_, path_, *copy_);
    } catch (const IoError& failure) {
      logPutBackFailure(path_, failure);
    }
  }

 private:
  std::int64_t root_;
  std::u16string path_;
  std::vector<std::u16string> spared_;
  std::optional<win32::KeyTreeCopy> copy_;
  bool unreadable_ = false;
};

class KeptValue final : public KeptItem {
 public:
  KeptValue(std::int64_t root, std::u16string keyPath, std::u16string name)
      : root_(root), keyPath_(std::move(keyPath)), name_(std::move(name)) {
    try {
      win32::ScopedKey key(win32::openKey(root_, keyPath_, kKeyQueryValue));
      value_ = win32::readValue(key.get(), name_);
    } catch (const IoError&) {
      // no key or no value: nothing to give back
    }
  }

  void putBack() override {
    if (!value_) return;
    try {
      win32::ScopedKey key(
          win32::createKey(root_, keyPath_, kRegOptionNonVolatile, kKeySetValue));
      win32::writeValue(key.get(), name_, *value_);
    } catch (const IoError& failure) {
      logPutBackFailure(keyPath_ + u"\\" + name_, failure);
    }
  }

 private:
  std::int64_t root_;
  std::u16string keyPath_;
  std::u16string name_;
  std::optional<RegistryValue> value_;
};

}  // namespace

std::unique_ptr<KeptItem> keepKeyTree(std::int64_t root, std::u16string path,
                                      std::vector<std::u16string> spared, bool* absent) {
  return std::make_unique<KeptKeyTree>(root, std::move(path), std::move(spared), absent);
}

std::unique_ptr<KeptItem> keepValue(std::int64_t root, std::u16string keyPath,
                                    std::u16string name) {
  return std::make_unique<KeptValue>(root, std::move(keyPath), std::move(name));
}

}  // namespace quor
