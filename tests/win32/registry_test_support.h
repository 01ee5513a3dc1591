// For the registry tests under Wine: a scratch key below
// HKEY_CURRENT_USER\Software\QuorTest removed with everything under it, a
// fixture that fails a test leaving a key open, raw Win32 read-backs that do
// not go through the code under test, and a writer that carries out a
// registration script as its installer would.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/failures.h"
#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/portable/registry_script.h"
#include "win32/wide.h"

namespace quor::testing {

using win32::handleValue;
using win32::wide;

class ScratchKey {
 public:
  explicit ScratchKey(const std::u16string& name) : path_(u"Software\\QuorTest\\" + name) {
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_));  // left by an aborted run
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(path_), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  ~ScratchKey() {
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_));
  }
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  HKEY hkey() const { return key_; }
  std::int64_t get() const { return handleValue(key_); }
  const std::u16string& path() const { return path_; }

 private:
  std::u16string path_;
  HKEY key_ = nullptr;
};

// Wine reports no process handle count, but it hands out the lowest free
// handle slots: the keys opened at once before and after a test get the same
// handle values exactly when every key the test opened in between (fewer
// than these) was closed again.
inline std::vector<std::int64_t> probeKeyHandles() {
  std::vector<HKEY> keys(256);
  for (HKEY& key : keys) RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key);
  std::vector<std::int64_t> values;
  for (HKEY key : keys) {
    values.push_back(handleValue(key));
    RegCloseKey(key);
  }
  return values;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first failure raised in a process, and GoogleTest's first trace
    // on a thread, keep handles for good.
    try {
      win32::raiseOsError(ERROR_FILE_NOT_FOUND);
    } catch (const quor::OsError&) {
    }
    { SCOPED_TRACE("warm-up"); }
    probe_ = probeKeyHandles();
  }
  void TearDown() override { EXPECT_TRUE(probeKeyHandles() == probe_) << "a key was left open"; }

 private:
  std::vector<std::int64_t> probe_;
};

inline bool keyExists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, wide(path), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Every key below root as a path relative to it, however deep.
inline void collectKeys(HKEY key, const std::u16string& prefix, std::set<std::u16string>& out) {
  std::vector<std::u16string> names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.push_back(win32::fromWide(name, length));
  }
  for (const std::u16string& child : names) {
    std::u16string path = prefix.empty() ? child : prefix + u"\\" + child;
    out.insert(path);
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, wide(child), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      collectKeys(sub, path, out);
      RegCloseKey(sub);
    }
  }
}
inline std::set<std::u16string> allKeys(HKEY root) {
  std::set<std::u16string> out;
  collectKeys(root, u"", out);
  return out;
}

// The value's type and bytes, read straight from the system.
struct RawValue {
  DWORD type = 0;
  std::vector<std::uint8_t> data;
};
inline std::optional<RawValue> rawValue(HKEY root, const std::u16string& path,
                                        const std::u16string& name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegGetValueW(root, wide(path), wide(name), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  RawValue value{type, std::vector<std::uint8_t>(size)};
  if (RegGetValueW(root, wide(path), wide(name), RRF_RT_ANY | RRF_NOEXPAND, &type,
                   value.data.data(), &size) != ERROR_SUCCESS)
    return std::nullopt;
  value.data.resize(size);
  return value;
}

inline void setRawValue(HKEY key, const std::u16string& name, DWORD type,
                        const std::vector<std::uint8_t>& data) {
  ASSERT_EQ(RegSetValueExW(key, wide(name), 0, type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
}

// Writes a registration the way its installer does: every key created, every
// value set as REG_SZ. Returns the keys the script leaves as the product's.
inline std::set<std::u16string> writeScript(const RegistryScript& script, HKEY root) {
  std::set<std::u16string> owned;
  std::vector<std::pair<HKEY, std::u16string>> open{{root, u""}};
  const auto& tokens = script.tokens();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    switch (tokens[i].kind) {
      case ScriptToken::KeyToken: {
        const std::u16string& name = *tokens[++i].text;
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(open.back().first, wide(name), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path = open.size() == 1 ? name : open.back().second + u"\\" + name;
        open.emplace_back(key, path);
        break;
      }
      case ScriptToken::ValueToken: {
        const std::u16string& data = *tokens[i + 2].text;
        EXPECT_EQ(RegSetValueExW(open.back().first, wide(*tokens[i + 1].text), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(data.c_str()),
                                 static_cast<DWORD>(2 * (data.size() + 1))),
                  ERROR_SUCCESS);
        i += 2;
        break;
      }
      case ScriptToken::EndOwnedToken:
      case ScriptToken::EndSharedToken:
        if (tokens[i].kind == ScriptToken::EndOwnedToken) owned.insert(open.back().second);
        RegCloseKey(open.back().first);
        open.pop_back();
        break;
      case ScriptToken::StringToken:
        ADD_FAILURE() << "string out of place";
    }
  }
  return owned;
}

}  // namespace quor::testing
