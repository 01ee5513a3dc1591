#include "win32/tokens.h"

#include <windows.h>

#include "win32/handle_value.h"
#include "win32/os_error.h"
#include "win32/unique_handle.h"
#include "win32/wide.h"

namespace quor::win32 {

namespace {

DWORD tokenDword(std::int64_t token, TOKEN_INFORMATION_CLASS kind) {
  DWORD value = 0;
  DWORD returned = 0;
  if (!GetTokenInformation(asHandle(token), kind, &value, sizeof value, &returned)) {
    raiseLastError();
  }
  return value;
}

}  // namespace

std::int64_t openProcessToken(std::int64_t process, std::uint32_t access) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(asHandle(process), access, &token)) raiseLastError();
  return handleValue(token);
}

std::uint32_t tokenElevationType(std::int64_t token) {
  return tokenDword(token, TokenElevationType);
}

bool isTokenElevated(std::int64_t token) { return tokenDword(token, TokenElevation) != 0; }

std::int64_t duplicateToken(std::int64_t token, std::uint32_t access,
                            std::uint32_t impersonationLevel, std::uint32_t tokenType) {
  HANDLE duplicate = nullptr;
  if (!DuplicateTokenEx(asHandle(token), access, nullptr,
                        static_cast<SECURITY_IMPERSONATION_LEVEL>(impersonationLevel),
                        static_cast<TOKEN_TYPE>(tokenType), &duplicate)) {
    raiseLastError();
  }
  return handleValue(duplicate);
}

Bytes tokenUserSid(std::int64_t token) {
  DWORD size = 0;
  if (!GetTokenInformation(asHandle(token), TokenUser, nullptr, 0, &size) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    raiseLastError();
  }
  HLOCAL raw = LocalAlloc(LMEM_FIXED, size);
  if (raw == nullptr) raiseLastError();
  ScopedLocalMemory buffer(handleValue(raw));
  if (!GetTokenInformation(asHandle(token), TokenUser, raw, size, &size)) raiseLastError();
  PSID sid = static_cast<TOKEN_USER*>(raw)->User.Sid;
  Bytes copy(GetLengthSid(sid));
  if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) raiseLastError();
  return copy;
}

std::uint32_t lookupAccount(const std::optional<std::u16string>& systemName, const Bytes& sid,
                            Account& account) {
  std::u16string name(256, u'\0');
  std::u16string domain(256, u'\0');
  DWORD nameLength = 256;
  DWORD domainLength = 256;
  SID_NAME_USE use{};
  if (!LookupAccountSidW(systemName ? wide(*systemName) : nullptr,
                         const_cast<std::uint8_t*>(sid.data()), wide(name.data()), &nameLength,
                         wide(domain.data()), &domainLength, &use)) {
    raiseLastError();
  }
  name.resize(nameLength);
  domain.resize(domainLength);
  if (name.empty() || domain.empty()) raiseLastError();
  account = {std::move(name), std::move(domain)};
  return static_cast<std::uint32_t>(use);
}

}  // namespace quor::win32
