// What the end-to-end tests share: where the real installer puts things for
// the Wine user, running it as a caller would, reading the result back
// through Win32, and putting the user back to no installation at all.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quor::e2e {

inline const std::wstring kProduct = L"Quorvella Streaming Services";
inline const std::wstring kProductKey = L"Software\\Quorvella\\Quorvella Streaming Services";
inline const std::wstring kEntryKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvella Streaming Services";

std::wstring folderOf(int csidl);
// A product group (from the setup table) ends every name.
std::wstring installFolder(const std::wstring& group = L"");
std::wstring menuFolder(const std::wstring& group = L"");
// quorsetup.exe beside the test executable.
std::wstring setupPath();

std::string utf8(const std::wstring& text);
bool exists(const std::wstring& path);
void removeTree(const std::wstring& folder);
std::string readFile(const std::wstring& path);
// The names in a folder that match a wildcard pattern (folder + "\\log_*"), sorted.
std::vector<std::wstring> namesMatching(const std::wstring& pattern);
std::optional<std::wstring> registryText(const std::wstring& key, const std::wstring& name);
// Under HKEY_CURRENT_USER.
bool keyExists(const std::wstring& path);

struct LinkFields {
  std::wstring path, arguments, workingFolder, icon;
  int iconIndex = -1;
};
LinkFields readLink(const std::wstring& file);

bool clientRunning(const std::wstring& group = L"");
void endDemoClients(const std::wstring& group = L"");
// Ends the client a run has just started. endDemoClients alone finds no
// client that has not made its running marker yet; such a client comes up
// later, in the middle of the next run, and holds its files there.
void endStartedClient(const std::wstring& group = L"");

// The installer's exit code, 0xFFFFFFFF when it could not be started.
DWORD runSetup(const std::wstring& arguments, const std::wstring& program = setupPath(),
               const std::wstring& workingFolder = L"");
std::string clientCommandLine(const std::wstring& folder = installFolder());

// No client, files, shortcuts, record or entry of the group left.
void removeInstallation(const std::wstring& group = L"");

class Install : public ::testing::Test {
 protected:
  void SetUp() override { removeInstallation(); }
  void TearDown() override { removeInstallation(); }
};

}  // namespace quor::e2e
