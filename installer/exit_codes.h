// The process exit codes the installer's callers rely on. Only the entry
// turns them into an int.
#pragma once

namespace quor {

enum class ExitCode : int {
  Installed = 100,            // installed; the client was started (or its start failed and was reported);
                              // with -uninstall: nothing left but copies moved aside
  NoAgreement = 200,          // silent without a preaccepted agreement, or declined in the dialog
  ReinstallRefused = 201,     // an installation exists and the user did not answer Yes (or No to removing it)
  StoppedWithMessage = 300,   // no folder, folder not created, Abort, record not written
  UnexpectedFailure = 400,    // a failure reached the top-level handler
  AnotherInstaller = 500,     // the install marker is held by another installer or uninstaller
  RelaunchFailed = 501,       // the relaunch as the desktop user failed
};

}  // namespace quor
