// quorsetup.exe: starts the runtime, runs the installation and ends with its
// exit code. A GUI program without a window; MinGW calls main for it too.
#include <exception>

#include "installer/windows/sequence.h"
#include "runtime/log_configuration.h"
#include "runtime/threads.h"
#include "win32/library_loader.h"
#include "win32/process_arguments.h"
#include "win32/runtime_support.h"

// Every failure, even before runInstaller's handler exists, ends with 400.
int main() {
  quor::win32::restrictLibrarySearch();  // before anything can load a library by name
  std::set_terminate(&quor::terminateOutsideRun);
  try {
    quor::initThreads();
    quor::win32::initRuntimeSupport();
    quor::TopLevelRecord top;
    quor::ExitCode code = quor::runInstaller(quor::win32::processArguments(), top);
    quor::shutdownLog();
    return static_cast<int>(code);
  } catch (...) {
    return static_cast<int>(quor::reportFailureOutsideRun(std::current_exception()));
  }
}
