/*
 * Turns failed conditions into log records, and for the raising forms also into exceptions,
 * through one shared helper.
 */
#include "runtime/assertions.h"

#include "runtime/log.h"

namespace quor {

namespace {

constexpr char16_t kDescription[] = u"Assertion failed";
constexpr char16_t kTag[] = u"assert";

[[noreturn]] void logAndRaise(const AssertionFailure& failure) {
  // Logged before the throw, so the record exists even when a caller catches and drops the
  // failure.
  logDetail(failure, kDescription, kLevelError, kTag);
  throw failure;
}

}  // namespace

void check(bool condition, const LogMessage& detail) {
  if (!condition) logDetail(detail, kDescription, kLevelError, kTag);
}

void check(bool condition) { check(condition, u"<no description>"); }

void require(bool condition) {
  if (!condition) logAndRaise(AssertionFailure());
}

void failAssertion(std::u16string detail) { logAndRaise(AssertionFailure(std::move(detail))); }

}  // namespace quor
