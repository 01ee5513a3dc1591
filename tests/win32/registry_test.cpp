/*
 * Checks the thin registry calls against a real registry: opening, creating, enumerating and
 * deleting keys, reading and writing values, and turning a value into text. Most tests run in a
 * fixture that probes handle values before and after, so a key left open fails the test that
 * opened it. Each works below its own scratch key, whose destructor removes the tree again.
 * Failures are compared by system code, either through the full message or through the bare
 * number.
 */
#include "win32/registry.h"

#include <windows.h>

#include "registry_test_support.h"
#include "runtime/log_levels.h"
#include "runtime/text.h"
#include "support/expect_raises.h"
#include "support/log_capture.h"
#include "win32/os_error.h"
#include "win32/portable/registry_paths.h"

namespace quor::win32 {
namespace {

using ::quor::testing::LogCapture;
using ::quor::testing::LoggedLine;
using ::quor::testing::RegistryTest;
using ::quor::testing::ScratchKey;
using ::quor::testing::setRawValue;
using ::quor::testing::utf8;

// Not a key: every call that reaches the system with it fails.
constexpr std::int64_t kNoSuchHandle = 0x7ff0;

// Builds the expected message from the system's own text, so for code 6 it is "[6] " followed by
// whatever the system says in its language.
std::u16string osText(std::int64_t code) {
  return u"[" + decimal(code) + u"] " + systemMessage(code);
}

// Returns 0 when the call raises nothing, so comparing with a nonzero code also proves that it
// failed. Exceptions other than OsError pass through and fail the test.
std::int64_t codeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const OsError& failure) {
    return failure.code();
  }
  return 0;
}

using RegistryPrimitives = RegistryTest;

// The handle is what makes this a proof: if an absent name led to a system call, that call would
// fail with code 6 and raise. The two deletes return nothing, so getting past them is the check.
TEST_F(RegistryPrimitives, AbsentNameMakesNoCall) {
  EXPECT_EQ(openKey(kNoSuchHandle, std::nullopt, kKeyQueryValue), 0);
  EXPECT_EQ(createKey(kNoSuchHandle, std::nullopt, kRegOptionNonVolatile, kTreeWriteAccess), 0);
  EXPECT_EQ(queryValue(kNoSuchHandle, std::nullopt, nullptr), std::nullopt);
  deleteKey(kNoSuchHandle, std::nullopt);
  deleteValue(kNoSuchHandle, std::nullopt);
  // The same calls with a name reach the system and fail.
  EXPECT_RAISES(openKey(kNoSuchHandle, u"x", kKeyQueryValue), OsError, osText(6));
  EXPECT_EQ(codeOf([] { deleteValue(kNoSuchHandle, u"x"); }), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryPrimitives, KeysAreCreatedOpenedEnumeratedAndDeleted) {
  ScratchKey scratch(u"primitives");
  ScopedKey created(createKey(scratch.get(), u"a\\b", kRegOptionNonVolatile, kTreeWriteAccess));
  EXPECT_NE(created.get(), 0);
  // Creating a path that already exists must open it, not fail. Both owners hold separate handles
  // to the same key.
  ScopedKey again(createKey(scratch.get(), u"a\\b", kRegOptionNonVolatile, kTreeWriteAccess));
  EXPECT_NE(again.get(), 0);
  // Only the direct child is listed: "a\b" created two levels, yet index 0 gives "a" and index 1
  // is already past the end, which is nullopt and not an error.
  EXPECT_EQ(enumKey(scratch.get(), 0), std::optional<std::u16string>(u"a"));
  EXPECT_EQ(enumKey(scratch.get(), 1), std::nullopt);
  EXPECT_RAISES(openKey(scratch.get(), u"missing", kTreeReadAccess), OsError, osText(2));
  EXPECT_NE(codeOf([&] { deleteKey(scratch.get(), u"a"); }), 0);  // still has a subkey
  // The deepest key goes first, because a key with subkeys cannot be deleted by this call.
  deleteKey(scratch.get(), u"a\\b");
  deleteKey(scratch.get(), u"a");
  EXPECT_EQ(enumKey(scratch.get(), 0), std::nullopt);
  EXPECT_EQ(codeOf([&] { deleteKey(scratch.get(), u"a"); }), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(codeOf([&] { deleteValue(scratch.get(), u"none"); }), ERROR_FILE_NOT_FOUND);
}

// The last letter differs from the rest, so a name cut short or padded cannot compare equal. The
// lengths sit around powers of two and end at 16383, the longest value name the registry allows.
// Deleting the value each round keeps it the sole one, at index 0.
TEST_F(RegistryPrimitives, ValueNamesOfEveryBufferStepAreEnumeratedWhole) {
  ScratchKey scratch(u"names");
  for (std::size_t length : {1u, 14u, 15u, 16u, 62u, 63u, 64u, 255u, 256u, 4095u, 16383u}) {
    std::u16string name(length, u'n');
    name.back() = u'z';
    writeValue(scratch.get(), name, RegistryValue(std::u16string_view(u"v")));
    EXPECT_EQ(enumValue(scratch.get(), 0), std::optional<std::u16string>(name)) << length;
    EXPECT_EQ(enumValue(scratch.get(), 1), std::nullopt);
    deleteValue(scratch.get(), name);
  }
}

TEST_F(RegistryPrimitives, ValuesAroundTheBufferSizesComeBackExactly) {
  // The stored size is 2 * (units + 1) bytes with the terminating NUL, so the loop covers 2 to 48
  // bytes in steps of two; 15 units give 32 bytes and 17 give 36.
  ScratchKey scratch(u"sizes");
  // 32 and 36 bytes fill the first buffer; 36 bytes are read again with 40.
  for (std::size_t units = 0; units < 24; ++units) {
    std::u16string text(units, u'x');
    RegistryValue value(std::u16string_view{text});
    writeValue(scratch.get(), u"s", value);
    EXPECT_EQ(readValue(scratch.get(), u"s"), value) << 2 * (units + 1) << " bytes";
  }
  // An odd byte count cannot be whole UTF-16 units, so binary data must come back without rounding
  // or a trimmed end. The type pointer is optional, as the later call with nullptr shows.
  Bytes large(100001, 0x5a);
  setValue(scratch.get(), u"big", REG_BINARY, large);
  std::uint32_t type = 0;
  EXPECT_EQ(queryValue(scratch.get(), u"big", &type), std::optional<Bytes>(large));
  EXPECT_EQ(type, static_cast<std::uint32_t>(REG_BINARY));
  EXPECT_EQ(queryValue(scratch.get(), u"big", nullptr)->size(), large.size());
  EXPECT_RAISES(readValue(scratch.get(), u"absent"), OsError, osText(2));
}

// At most one trailing NUL is dropped. "ab" stored without a terminator stays "ab", while "ab"
// with two NULs keeps one and has length 3. Stripping all of them, or always cutting one unit,
// would fail one of the two cases.
TEST_F(RegistryPrimitives, TextComesBackByTheOneNulRule) {
  ScratchKey scratch(u"text");
  std::u16string text = u"K\u00e4se \u4e2d\U0001F600";
  writeValue(scratch.get(), u"t", RegistryValue(std::u16string_view{text}));
  EXPECT_EQ(valueText(readValue(scratch.get(), u"t")), text);

  setRawValue(scratch.hkey(), u"bare", REG_SZ, {'a', 0, 'b', 0});
  EXPECT_EQ(valueText(readValue(scratch.get(), u"bare")), u"ab");
  setRawValue(scratch.hkey(), u"two", REG_SZ, {'a', 0, 'b', 0, 0, 0, 0, 0});
  EXPECT_EQ(valueText(readValue(scratch.get(), u"two")), std::u16string(u"ab\0", 3));

  SetEnvironmentVariableW(L"QUOR_REG_TEST", L"C:\\quor");
  std::u16string unexpanded = u"%QUOR_REG_TEST%\\x";
  // Borrows the bytes of a plain string value and gives them the expandable type. That type must
  // survive the round trip, while the text comes out with the variable replaced from this
  // process's environment.
  RegistryValue expandable(kRegExpandSz, RegistryValue(std::u16string_view{unexpanded}).data());
  writeValue(scratch.get(), u"e", expandable);
  RegistryValue readBack = readValue(scratch.get(), u"e");
  EXPECT_EQ(readBack.type(), kRegExpandSz);
  EXPECT_EQ(valueText(readBack), u"C:\\quor\\x");
}

TEST_F(RegistryPrimitives, NumbersHaveNoText) {
  ScratchKey scratch(u"dword");
  writeValue(scratch.get(), u"d", RegistryValue(std::int32_t{7}));
  RegistryValue number = readValue(scratch.get(), u"d");
  EXPECT_EQ(number, RegistryValue(std::int32_t{7}));
  LogCapture capture;
  EXPECT_RAISES(valueText(number), AssertionFailure, u"Registry value of type 4 has no text");
}

// Closing happens in destructors too, where a raised failure would end the process. The direct
// call and the owner's destructor must each log the same warning, hence two equal lines.
TEST_F(RegistryPrimitives, FailedCloseIsLoggedNotRaised) {
  LogCapture capture;
  closeKey(kNoSuchHandle);
  { ScopedKey owner(kNoSuchHandle); }
  LoggedLine line{kLevelWarning, u"throwable", u"When closing registry key",
                  u"quorvella.J2C12: " + osText(6)};
  EXPECT_EQ(capture.lines(), (std::vector<LoggedLine>{line, line}));
}

// Checks the probe itself. Closing the first key frees the lower slot, so a probe of a single
// handle would look unchanged; with many handles, the slot still held by the second key shifts the
// later values. It does without the fixture, since it compares probes itself.
TEST(OpenKeyProbe, SeesAKeyLeftOpenAboveTheLowestSlot) {
  std::vector<std::int64_t> before = ::quor::testing::probeKeyHandles();
  HKEY first = nullptr;
  HKEY leaked = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &first), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &leaked), ERROR_SUCCESS);
  RegCloseKey(first);
  EXPECT_FALSE(::quor::testing::probeKeyHandles() == before);
  RegCloseKey(leaked);
  EXPECT_TRUE(::quor::testing::probeKeyHandles() == before);
}

TEST_F(RegistryPrimitives, OwnerClosesAndKeepsTheLastError) {
  ScratchKey scratch(u"owner");
  // The code is set before the key is opened and must still be there after the owner has closed
  // it, so cleanup cannot hide an error that a caller has yet to read. The empty name opens the
  // scratch key itself under a new handle.
  SetLastError(ERROR_PATH_NOT_FOUND);
  { ScopedKey key(openKey(scratch.get(), u"", kKeyQueryValue)); }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace quor::win32
