#include "runtime/current_thread.h"

#include <atomic>
#include <thread>

namespace quor {

namespace {

// Dynamic initialisation runs on the thread that starts the process.
const std::thread::id processThread = std::this_thread::get_id();

ThreadNames defaultThreadNames() {
  std::u16string_view name = std::this_thread::get_id() == processThread ? u"Main" : u"";
  return {name, kDefaultOriginName};
}

std::atomic<ThreadNamesQuery> threadNamesQuery{&defaultThreadNames};

}  // namespace

ThreadNames currentThreadNames() { return threadNamesQuery.load()(); }

void setThreadNamesQuery(ThreadNamesQuery query) {
  threadNamesQuery = query != nullptr ? query : &defaultThreadNames;
}

}  // namespace quor
