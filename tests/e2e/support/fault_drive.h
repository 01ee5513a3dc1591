// The full drive of the fault matrix: the Wine drive Q:, a small tmpfs that
// the test command mounts around the test (fault_drive.sh), with the user's
// application-data folder pointed at it while a cell runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quor::e2e {

inline const std::wstring kFullDrive = L"Q:\\";

// Why the machine cannot give a small drive, or nothing when it can.
std::optional<std::string> fullDriveMissing();

std::uint64_t freeBytes(const std::wstring& root);

// Fills the drive with one file until exactly `room` bytes stay free.
bool fillLeaving(const std::wstring& filler, std::uint64_t room);

// CSIDL_APPDATA as the shell reads it (HKCU "User Shell Folders"), set to
// another folder for the lifetime of the object.
class AppDataRedirect {
 public:
  explicit AppDataRedirect(const std::wstring& folder);
  ~AppDataRedirect();
  AppDataRedirect(const AppDataRedirect&) = delete;
  AppDataRedirect& operator=(const AppDataRedirect&) = delete;

 private:
  std::wstring original_;
  bool saved_ = false;
};

}  // namespace quor::e2e
