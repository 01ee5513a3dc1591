// Switching the log's destinations on and off: the configuration element
// (e > log > console, file) that configureLog builds and reads back, the
// file settings read from it, and the shutdown of both destinations.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "formats/xml_node.h"
#include "runtime/log_destination.h"
#include "runtime/log_file_snd.h"
#include "runtime/no_server_log_instance.h"

namespace quor {

// What the run asks of logging: the "logfile" switch turns the file on; the
// QUORVELLA_LOG value, when set, is searched (case-sensitive, anywhere) for
// "file", "console" and "nohandler".
struct LogSwitches {
  bool file = false;
  bool console = false;
  bool faultHandlers = true;
  std::optional<std::u16string> folder;  // none: the working folder
  // A file a deployment tool named: written exactly there, not rotated.
  std::optional<std::u16string> fileName;
  // The copy relaunched as the desktop user adds to its starter's file.
  bool keepFile = false;
};
LogSwitches logSwitches(bool logfileSwitch, const std::optional<std::u16string>& environment);

// <e><log><console enabled=…/><file enabled=… logpath=… filename=… replace=…/></log></e>,
// logpath only for a folder, filename (and replace="false" when kept) only
// for a named file.
std::unique_ptr<XmlNode> logConfigurationElement(
    bool fileEnabled, bool consoleEnabled,
    const std::optional<std::u16string>& folder = std::nullopt,
    const std::optional<std::u16string>& fileName = std::nullopt, bool keepFile = false);

// The "file" element's attributes; bad values are reported under
// "ParseMisc" (rotationsize silently) and give the defaults. A "filename"
// is one file replaced by each run: its folder becomes the log path (made
// when missing), and rotation and cleanup are off, since the folder is the
// caller's and may hold other programs' logs; "replace" false keeps what
// the file holds.
LogFileSettings readLogFileSettings(const XmlNode* file);

// Makes the file destination for the settings (which opens its first file).
using FileDestinationMaker = std::function<std::unique_ptr<LogDestination>(const LogFileSettings&)>;

// Without an element or its "log" child nothing changes. Sets console
// enabled; a file enabled makes and installs a new file destination (a
// disabled one leaves the old state); the instance is active when either
// is on; then "NoServerLogInstance start for 1" at DEBUG under "SLogInst".
void applyLogConfiguration(const XmlNode* element, const FileDestinationMaker& makeFile,
                           NoServerLogInstance& instance = logInstance());

// Disables both destinations, closes the console one and closes and forgets
// the file one. Safe to call more than once.
void shutdownLog(NoServerLogInstance& instance);
void shutdownLog();

}  // namespace quor
