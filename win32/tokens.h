// Access tokens: elevation, duplication and the account they belong to.
// Token handles returned are the caller's to close with closeHandle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/bytes.h"

namespace quor::win32 {

struct Account {
  std::u16string name;
  std::u16string domain;
};

std::int64_t openProcessToken(std::int64_t process, std::uint32_t access);
// 1 default, 2 full, 3 limited; OsError before Windows Vista.
std::uint32_t tokenElevationType(std::int64_t token);
bool isTokenElevated(std::int64_t token);
std::int64_t duplicateToken(std::int64_t token, std::uint32_t access,
                            std::uint32_t impersonationLevel, std::uint32_t tokenType);
// An exact copy of the token user's SID.
Bytes tokenUserSid(std::int64_t token);
// The SID_NAME_USE value; OsError also when the name or the domain is empty.
std::uint32_t lookupAccount(const std::optional<std::u16string>& systemName, const Bytes& sid,
                            Account& account);

}  // namespace quor::win32
