#include "runtime/log.h"

#include "runtime/no_server_log_instance.h"

namespace quor {

void log(LogMessage message, int level, std::u16string_view tag) {
  logInstance().log(std::move(message), {}, level, tag);
}

void logDetail(LogMessage message, std::u16string_view description, int level,
               std::u16string_view tag) {
  logInstance().log(std::move(message), description, level, tag);
}

void logThrowable(LogMessage message, std::u16string_view description, int level) {
  logInstance().log(std::move(message), description, level, u"throwable");
}

}  // namespace quor
