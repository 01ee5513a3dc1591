/*
 * Looks an attribute up, hands its text to a parser and turns a null node, a missing attribute or
 * a FormatError into the caller's fallback. The boolean and int attribute getters share one
 * template and differ only in the parser they pass; the key and long getters run the same steps
 * with their own handling of a failure.
 */
#include "formats/attribute_getters.h"

#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/settings.h"

namespace quor {

namespace {

constexpr std::u16string_view kTag = u"ParseMisc";

void logBadAttribute(const XmlNode& node, std::u16string_view name, const FormatError& failure) {
  log(node.locationText(name) + u" at attribute " + std::u16string(name) + u": " +
          failure.kindName() + u"@ " + failure.message(),
      kLevelWarningFlagged, kTag);
}

template <typename Parse, typename Value>
Value getLoggedAttribute(const XmlNode* node, std::u16string_view name, Value fallback,
                         Parse parse) {
  // A null node and a missing attribute both end up as a null pointer, so the one test below
  // covers them.
  const std::u16string* value = node ? node->findAttribute(name) : nullptr;
  if (!value) return fallback;
  try {
    return parse(*value);
  } catch (const FormatError& failure) {
    // The node cannot be null here, since a parse only runs on text found in it.
    logBadAttribute(*node, name, failure);
    return fallback;
  }
}

}  // namespace

bool getBooleanKey(const XmlNode* node, std::u16string_view name, bool fallback) {
  const std::u16string* value = node ? node->findAttribute(name) : nullptr;
  if (!value) return fallback;
  try {
    return parseBoolean(*value);
  } catch (const FormatError& failure) {
    logDetail(failure, u"While parsing value for key " + std::u16string(name), kLevelProblem, kTag);
    return fallback;
  }
}

bool getBooleanAttribute(const XmlNode* node, std::u16string_view name, bool fallback) {
  return getLoggedAttribute(node, name, fallback,
                            [](const std::u16string& text) { return parseBoolean(text); });
}

std::int32_t getIntAttribute(const XmlNode* node, std::u16string_view name,
                             std::int32_t fallback) {
  return getLoggedAttribute(node, name, fallback,
                            [](const std::u16string& text) { return parseInt(text); });
}

std::int64_t getLongAttribute(const XmlNode* node, std::u16string_view name,
                              std::int64_t fallback) {
  const std::u16string* value = node ? node->findAttribute(name) : nullptr;
  if (!value) return fallback;
  try {
    return parseLong(*value);
  } catch (const FormatError&) {
    // The failure is dropped, so the caller cannot tell a malformed long from an absent one.
    return fallback;
  }
}

}  // namespace quor
