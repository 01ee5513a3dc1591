#include "runtime/failure_description.h"

#include "runtime/log.h"
#include "runtime/text.h"

namespace quor {

std::u16string describeForUser(const Failure& failure) {
  if (const auto* os = dynamic_cast<const OsError*>(&failure)) {
    log(u"getMsgNoFile has a native exception with:\nerror:" + decimal(os->code()) +
        u"\nfile:" + os->name().value_or(u"null") + u"\nmsg:" + os->systemText() +
        u"\ngetMessage:" + os->message() + u"\ntoString:" + os->text());
    return formatSystemError(std::nullopt, os->code(), os->systemText());
  }
  log(u"getMsgNoFile has NO native exception with " + failure.message());
  return failure.message();
}

}  // namespace quor
