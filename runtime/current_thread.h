// The calling thread's names as every log record shows them. The thread layer
// installs its own query; until then the thread that started the process is
// "Main", any other thread has no name, and every origin is "defbr".
#pragma once

#include <string_view>

namespace quor {

// Views of the calling thread's own names, which stay as they are while it
// logs; a caller that keeps them past its call copies them.
struct ThreadNames {
  std::u16string_view threadName;
  std::u16string_view originName;
};

// Origin of a thread not started through the program's own thread class.
inline constexpr char16_t kDefaultOriginName[] = u"defbr";

ThreadNames currentThreadNames();

// Must be callable from any thread and must not log; what it returns stays
// valid at least until the calling thread's logging call ends. nullptr
// restores the default query.
using ThreadNamesQuery = ThreadNames (*)();
void setThreadNamesQuery(ThreadNamesQuery query);

}  // namespace quor
