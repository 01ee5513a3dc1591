#include "installer/windows/sequence.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "formats/dates.h"
#include "formats/packed_stream.h"
#include "formats/quor_buffer.h"
#include "formats/xml_node.h"
#include "installer/archive_writer.h"
#include "installer/command_line.h"
#include "installer/install_journal.h"
#include "installer/messages.h"
#include "installer/payload_archive.h"
#include "installer/client_markers.h"
#include "installer/windows/client_stop.h"
#include "installer/windows/desktop_user_relaunch.h"
#include "installer/windows/install_marker.h"
#include "installer/windows/load_install_config.h"
#include "installer/windows/leftovers.h"
#include "installer/windows/old_installation_removal.h"
#include "installer/windows/pending_reboot_deletions.h"
#include "installer/windows/shell_old_folder.h"
#include "installer/windows/uninstall_journal.h"
#include "installer/windows/windows_agreement.h"
#include "installer/windows/windows_install_files.h"
#include "runtime/failure_description.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "win32/files.h"
#include "win32/log_destinations.h"
#include "win32/message_box.h"
#include "win32/os_facts.h"
#include "win32/portable/shortcut_spec.h"
#include "win32/process_arguments.h"
#include "win32/processes.h"
#include "win32/mutexes.h"
#include "win32/registry_tree.h"
#include "win32/resources.h"
#include "win32/runtime_support.h"
#include "win32/shell_entries.h"
#include "win32/shell_link.h"
#include "win32/shell_folders.h"
#include "win32/unique_handle.h"

namespace quor {

namespace {

constexpr std::int32_t kPayloadResource = 10700;
constexpr std::int32_t kSetupTableResource = 10800;
constexpr int kCsidlPrograms = 0x02;       // CSIDL_PROGRAMS
constexpr std::uint32_t kFolderCurrent = 0;  // SHGFP_TYPE_CURRENT
constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

void info(const std::u16string& text, std::u16string_view tag = u"installer") {
  log(text, kLevelInfo, tag);
}

int ask(const InstallConfig& config, std::u16string_view key,
        std::vector<std::u16string> arguments, int type, int preset) {
  return showMessage(config, LocalizedMessage(key, std::move(arguments)), type, preset);
}

// One run's state between the steps of the sequence.
class Installation {
 public:
  Installation(const ArgumentMap& switches, TopLevelRecord& top)
      : switches_(switches), top_(top), pmInstall_(hasSwitch(switches, u"pminstall")) {}

  ExitCode run();

 private:
  const InstallConfig& config() const { return *top_.config; }
  const FilePath& folder() const { return *config().installationFolder; }
  FilePath inFolder(std::u16string_view name) const { return FilePath(folder(), name); }

  std::optional<ExitCode> askReinstall(FolderToClean& toClean);
  void chooseOldFolder(const XmlNode* record, FolderToClean& toClean);
  std::optional<ExitCode> replaceOld(const FolderToClean& toClean, PackedSource& payload);
  void removeOld(const FolderToClean& toClean, UninstallJournal& removal,
                 PackedSource& payload);
  std::vector<FilePath> placesToWrite() const;
  std::optional<ExitCode> writeFiles(PackedSource& payload);
  bool writePayload(PackedSource& payload);
  std::optional<ExitCode> writeShortcuts();
  bool writeShortcut(const ShortcutSpec& shortcut);
  std::optional<ExitCode> writeRecord();
  ExitCode startClient();

  const ArgumentMap& switches_;
  TopLevelRecord& top_;
  const bool pmInstall_;
  UserContext context_;
  std::optional<AcceptedAgreement> accepted_;
  std::optional<InstallJournal> journal_;
};

// The second run mode, over the same steps as a reinstall's removal: the
// marker, the question, the client stop, the whole removal and its commit.
// No agreement is needed.
class Uninstallation {
 public:
  Uninstallation(const InstallConfig& config, const UserContext& context)
      : config_(config), context_(context) {}

  ExitCode run();

 private:
  FolderToClean installedFolder() const;

  const InstallConfig& config_;
  const UserContext& context_;
};

// The table's bytes are let go once decoded: the run keeps only the configuration.
InstallConfig loadConfig(bool pmInstall, const UserContext& context, bool silent) {
  QuorBuffer table(unpackStream(win32::resourceView(kSetupTableResource), u"setup table"));
  return loadInstallConfig(table, pmInstall, context, silent);
}

// The packed payload, read from the executable's file, its header and
// checksum checked: a damaged download ends the run here, before anything
// is changed.
std::unique_ptr<win32::ResourceFileSource> loadPayload() {
  auto packed = std::make_unique<win32::ResourceFileSource>(kPayloadResource);
  checkPackedStream(*packed, u"archive");
  return packed;
}

ExitCode Installation::run() {
  top_.config = loadConfig(pmInstall_, context_, top_.silent);
  if (!config().installationFolder) {
    ask(config(), message_key::ErrorLocatingAppDataDirectoy, {}, kMbIconError, 0);
    return ExitCode::StoppedWithMessage;
  }
  if (hasSwitch(switches_, u"restarted")) {
    info(u"We are restarted; we will assume we have correct priviliges");
  } else if (std::optional<std::int32_t> relaunched = relaunchAsDesktopUser(switches_, config())) {
    return static_cast<ExitCode>(*relaunched);
  }
  if (hasSwitch(switches_, u"uninstall")) return Uninstallation(config(), context_).run();
  AgreementChoice choice = chooseAgreement(switches_, config(), context_);
  if (choice.silentWithoutAgreement) return ExitCode::NoAgreement;
  accepted_ = std::move(choice.accepted);

  const std::unique_ptr<win32::ResourceFileSource> payload = loadPayload();
  win32::ScopedHandle marker = acquireInstallMarker(config().group);
  if (!marker) {
    ask(config(), message_key::AlreadyInstalling, {config().group}, kMbOk, 0);
    return ExitCode::AnotherInstaller;
  }
  FolderToClean toClean{folder()};
  if (auto stop = askReinstall(toClean)) return *stop;
  if (auto stop = replaceOld(toClean, *payload)) return *stop;
  marker.reset();
  return startClient();
}

std::unique_ptr<XmlNode> readOldRecord(const InstallConfig& config, const UserContext& context) {
  // Any runtime failure, not only the I/O and format ones: a record that
  // cannot be read is no record. Out of memory and the like still escape.
  try {
    return win32::readInstallRecord(config.group, context.rootKey);
  } catch (const QuorException&) {
  }
  return nullptr;
}

std::optional<ExitCode> Installation::askReinstall(FolderToClean& toClean) {
  std::unique_ptr<XmlNode> record = readOldRecord(config(), context_);
  if (record && ask(config(), message_key::Reinstall, {config().group}, kMbYesNoCancel,
                    kIdYes) != kIdYes) {
    return ExitCode::ReinstallRefused;
  }
  if (!accepted_) {
    // Accepted in the dialog: the default agreement, method "installerwindow".
    accepted_ = askAgreement(config());
    if (!accepted_) return ExitCode::NoAgreement;
  } else {
    info(u"We do not prompt for an eula", u"uninst");
  }
  chooseOldFolder(record.get(), toClean);
  return std::nullopt;
}

// The record's folder only when it is the product's, as for a reinstall.
FolderToClean Uninstallation::installedFolder() const {
  std::unique_ptr<XmlNode> record = readOldRecord(config_, context_);
  std::optional<std::u16string> recorded;
  if (record) recorded = record->getAttribute(u"InstallDir");
  ShellOldFolder shell(context_.userToken);
  CleanChoice choice = chooseFolderToClean(recorded, *config_.installationFolder,
                                           config_.clientExecutableName, shell);
  if (choice.passedOver) log(*choice.passedOver, kLevelWarning, u"uninst");
  return std::move(choice.target);
}

// 100 when nothing is left but copies moved aside (remembered for the next
// run and the reboot), also when nothing was installed.
ExitCode Uninstallation::run() {
  win32::ScopedHandle marker = acquireInstallMarker(config_.group);
  if (!marker) {
    ask(config_, message_key::AlreadyInstalling, {config_.group}, kMbOk, 0);
    return ExitCode::AnotherInstaller;
  }
  if (ask(config_, message_key::Uninstall, {config_.group}, kMbYesNo | kMbIconQuestion,
          kIdYes) != kIdYes) {
    return ExitCode::ReinstallRefused;
  }
  const FolderToClean toClean = installedFolder();
  const FilePath& folder = toClean.folder;
  stopRunningClient(config_.group, clientImages(config_, {folder, *config_.installationFolder}));
  info(u"We will uninstall everything. Installation directory is " + folder.text(), u"uninst");
  Leftovers leftovers(context_.rootKey, config_.group);
  UninstallJournal removal(leftovers);
  // A reinstall writes the client anew; the removal's own names carry a
  // product group's name, which the client of a group's installer lacks.
  const std::u16string client = FilePath(folder, config_.clientExecutableName).text();
  if (toClean.shared) {
    removal.owner().ownPath(client);
  } else {
    removal.owner().ownFolder(folder.text());
  }
  removal.deleteFile(client);
  removeOldInstallation(config_, toClean, context_, removal);
  removal.commit({});
  if (!toClean.shared && win32::exists(folder)) {
    info(u"The installation directory " + folder.text() +
             u" could not be removed; it is deleted at the next reboot",
         u"uninst");
    return ExitCode::StoppedWithMessage;
  }
  return ExitCode::Installed;
}

// The record's folder only when it is the product's; else this run's.
void Installation::chooseOldFolder(const XmlNode* record, FolderToClean& toClean) {
  std::optional<std::u16string> recorded;
  if (record) recorded = record->getAttribute(u"InstallDir");
  ShellOldFolder shell(context_.userToken);
  CleanChoice choice = chooseFolderToClean(recorded, folder(), config().clientExecutableName, shell);
  if (choice.passedOver) log(*choice.passedOver, kLevelWarning, u"uninst");
  toClean = std::move(choice.target);
}

// Remove-and-keep, create, then commit or roll both back: every way out
// after the removal (a stop with a message, a failure that escapes) gives
// the old installation back as it was.
std::optional<ExitCode> Installation::replaceOld(const FolderToClean& toClean,
                                                 PackedSource& payload) {
  stopRunningClient(config().group, clientImages(config(), {toClean.folder, folder()}));
  journal_.emplace(windowsInstallFiles());
  Leftovers leftovers(context_.rootKey, config().group);
  UninstallJournal removal(leftovers);
  removal.keepInto(*journal_, keptFolderFor(toClean.folder));
  journal_->checkWith(removal.owner());
  std::optional<ExitCode> stop;
  try {
    removeOld(toClean, removal, payload);
    dropPendingDeletionsWithin(placesToWrite(), removal.owner());
    stop = writeFiles(payload);
  } catch (...) {
    journal_->rollback();
    throw;
  }
  if (stop) {
    journal_->rollback();
    return stop;
  }
  removal.commit(journal_->paths());
  journal_.reset();  // it asked the removal's owner check, which ends here
  return std::nullopt;
}

void Installation::removeOld(const FolderToClean& toClean, UninstallJournal& removal,
                             PackedSource& payload) {
  info(u"We will uninstall everything before reinstalling. Installation directory is " +
           toClean.folder.text(),
       u"uninst");
  // A shared folder gives up the payload's names, not every name it holds.
  removeOldInstallation(config(), toClean, context_, removal,
                        toClean.shared ? archiveRecordNames(payload) : std::vector<std::u16string>{});
  if (config().promptAfterUninstall || hasSwitch(switches_, u"promptafteruninstall")) {
    showMessage(config(),
                LocalizedMessage::fixedText(
                    u"Previous version is uninstalled. This is a debug message always in English."),
                kMbOk, 0);
  }
}

std::optional<std::u16string> programsFolder(const UserContext& context);

std::u16string productDisplayName(const InstallConfig& config) {
  return render(LocalizedMessage(message_key::ProductName, {config.group}), config.messages);
}

// The folders the run writes into: the installation folder and the
// Start-menu folder.
std::vector<FilePath> Installation::placesToWrite() const {
  std::vector<FilePath> places{folder()};
  if (pmInstall_) return places;
  if (std::optional<std::u16string> programs = programsFolder(context_)) {
    places.emplace_back(FilePath(*programs), productDisplayName(config()));
  }
  return places;
}

// What Settings shows of the installation: the files in its folder (after
// the removal, only those this run wrote) in KiB rounded up, and the date.
InstalledProductFacts installedProductFacts(const FilePath& folder) {
  const std::int64_t bytes = win32::filesLength(folder);
  return {static_cast<std::uint32_t>((bytes + 1023) / 1024), folder.text(),
          formatDate(win32::localTime(), u"yyyyMMdd")};
}

// The caller rolls back on every way out but success.
std::optional<ExitCode> Installation::writeFiles(PackedSource& payload) {
  QuorBuffer extra = makeExtraArchive(accepted_->text, config().group);
  if (!journal_->makeDirs(folder())) {
    ask(config(), message_key::ErrorCreatingDirectory, {folder().text()}, kMbOk, 0);
    return ExitCode::StoppedWithMessage;
  }
  if (!writePayload(payload) || !writeArchive(config(), folder(), extra, *journal_)) {
    return ExitCode::StoppedWithMessage;
  }
  std::optional<std::u16string> customIcon;
  if (config().customIcon) customIcon = inFolder(u"custom.ico").text();
  win32::writeUninstallEntry(inFolder(config().clientExecutableName).text(), customIcon,
                             productKeyName(config().group),
                             render(LocalizedMessage(message_key::ProductName, {config().group}),
                                    config().messages),
                             installedProductFacts(folder()), context_.rootKey);
  if (auto stop = writeShortcuts()) return *stop;
  return writeRecord();
}

// Inflated as it is written: one record's content at a time is held, and
// none of it past the payload's end.
bool Installation::writePayload(PackedSource& payload) {
  PackedStreamReader stream(payload, u"archive");
  QuorBuffer window(0);
  ArchiveInput input(window, stream, stream.size());
  return writeArchive(config(), folder(), input, *journal_);
}

std::optional<std::u16string> programsFolder(const UserContext& context) {
  return win32::folderPath(kCsidlPrograms, context.userToken, kFolderCurrent);
}

std::optional<ExitCode> Installation::writeShortcuts() {
  if (pmInstall_) {
    info(u"Will not create shortcuts etc since we are doing a pm install");
    return std::nullopt;
  }
  std::optional<std::u16string> programs;
  while (!(programs = programsFolder(context_))) {
    int answer = ask(config(), message_key::ErrorLocatingProgramsDirectory, {},
                     kMbAbortRetryIgnore, kIdAbort);
    // The files are written by now: Abort leaves no half installation.
    if (answer == kIdAbort) return ExitCode::StoppedWithMessage;
    if (answer != kIdRetry) return std::nullopt;  // Ignore: no shortcuts
  }
  const MessageTable& messages = config().messages;
  StartMenuNames names{
      render(LocalizedMessage(message_key::ProductName, {config().group}), messages),
      render(LocalizedMessage(message_key::StartMenuLicense), messages),
      render(LocalizedMessage(message_key::StartMenuUninstall, {config().group}), messages)};
  FilePath menuFolder(FilePath(*programs), names.product);
  journal_->makeDirs(menuFolder);  // a failure shows up as a failing shortcut
  const win32::ComSession com;
  for (const ShortcutSpec& shortcut :
       startMenuShortcuts(menuFolder.text(), folder().text(),
                          inFolder(config().clientExecutableName).text(), names,
                          config().customIcon)) {
    if (!writeShortcut(shortcut)) return ExitCode::StoppedWithMessage;
  }
  return std::nullopt;
}

bool Installation::writeShortcut(const ShortcutSpec& shortcut) {
  for (;;) {
    try {
      win32::writeShortcutLink(shortcut);
      journal_->recordWritten(FilePath(shortcut.linkFile));
      return true;
    } catch (const IoError& failure) {
      info(u"When writing file " + shortcut.linkFile + u": " + failure.text());
      int answer = ask(config(), message_key::ErrorWritingFile,
                       {shortcut.linkFile, failure.message()}, kMbAbortRetryIgnore, kIdAbort);
      if (answer == kIdAbort) return false;
      if (answer != kIdRetry) return true;
    }
  }
}

std::unique_ptr<XmlNode> installationRecord(const InstallConfig& config,
                                            const AcceptedAgreement& accepted) {
  auto record = std::make_unique<XmlNode>(u"e");
  for (const auto& [name, value] : config.properties) record->setAttribute(name, value);
  record->setAttribute(u"EulaAccepted", u"true");
  record->setAttribute(u"EulaId", accepted.id);
  record->setAttribute(u"EulaMethod", accepted.method);
  record->setAttribute(u"InstallDir", config.installationFolder->text());
  record->setAttribute(u"Language", config.languageCode);
  record->setAttribute(u"LauncherExe", config.clientExecutableName);
  return record;
}

std::optional<ExitCode> Installation::writeRecord() {
  try {
    win32::writeInstallRecord(config().group, context_.rootKey,
                              *installationRecord(config(), *accepted_));
  } catch (const IoError& failure) {
    ask(config(), message_key::ErrorWritingRegistry, {describeForUser(failure)}, kMbOk, 0);
    if (!pmInstall_) return ExitCode::StoppedWithMessage;
  }
  return std::nullopt;
}

std::u16string clientCommandLine(const InstallConfig& config, const FilePath& clientExe,
                                 bool installOnly) {
  std::u16string line = quoteArgument(clientExe.text()) + u" -inv:installer";
  if (installOnly) line += u" -launcherwait -installonly";
  if (config.afterInstallArgument) line += u" -afterinstall:" + *config.afterInstallArgument;
  return line;
}

// A deployment tool runs while the user works: the client is theirs to start.
ExitCode Installation::startClient() {
  if (hasSwitch(switches_, u"noclientstart")) {
    info(u"We are finished installing and will not invoke the plugin (noclientstart)");
    return ExitCode::Installed;
  }
  FilePath clientExe = inFolder(config().clientExecutableName);
  bool installOnly = hasSwitch(switches_, u"installonly");
  std::u16string commandLine = clientCommandLine(config(), clientExe, installOnly);
  info(u"We are finished installing and will invoke the plugin as " + commandLine);
  win32::CreatedProcess started;
  try {
    win32::createProcess(std::nullopt, commandLine, std::nullopt, std::nullopt, false, &started,
                         context_.userToken);
  } catch (const OsError& failure) {
    logDetail(failure, u"When launching process", kLevelInfo, u"installer");
    ask(config(), message_key::CouldNotExecute_program_errormsg,
        {clientExe.text(), failure.message()}, kMbOk, 0);
    return ExitCode::Installed;
  }
  win32::ScopedHandle process(started.process), thread(started.thread);
  info(u"Plugin successfully invoked");
  if (installOnly) {
    info(u"Waits for plugin to exit");
    win32::waitForObject(process.get(), kInfinite);
    info(u"Plugin has exit");
  }
  return ExitCode::Installed;
}

int showBox(const std::u16string& text, const std::u16string& caption, int type) {
  return win32::showMessageBox(0, text, caption, static_cast<std::uint32_t>(type));
}

std::atomic<bool> loggingConfigured{false};

void configureLogging(const ArgumentMap& switches, TopLevelRecord& top) {
  LogSwitches chosen =
      chooseLogSwitches(switches, win32::environmentVariable(u"QUORVELLA_LOG"));
  top.silent = hasSwitch(switches, u"silent");
  loggingConfigured = true;
  if (chosen.faultHandlers) win32::installFaultHandlers();
  win32::configureLog(chosen.file, chosen.console, chosen.folder, chosen.fileName,
                      chosen.keepFile);
  win32::writeLogBanner();
  win32::initPlatform();
}

// The description the user sees: the failure's text and trace.
void reportTopLevelFailure(const Failure& failure, const TopLevelRecord& top) {
  logThrowable(failure, u"Caught on toplevel", kLevelError);
  std::u16string description = exceptionText(failure);
  try {
    if (top.config) {
      ask(*top.config, message_key::ErrorDuringInstallation, {description}, kMbOk, 0);
    } else if (!top.silent) {
      win32::showMessageBox(0, u"An error occured during installation: " + description,
                            u"Quorvella Streaming Services", kMbOk);
    }
  } catch (const Failure& boxFailure) {
    logThrowable(boxFailure, u"When showing the failure", kLevelError);
  }
}

}  // namespace

ExitCode runInstaller(const std::vector<std::u16string>& arguments, TopLevelRecord& top) {
  setMessageBoxFunction(&showBox);
  try {
    ArgumentMap switches = parseArguments(arguments);
    configureLogging(switches, top);
    info(u"We are invoked with arguments " + braceList(arguments, u","));
    return Installation(switches, top).run();
  } catch (...) {
    reportEscapedFailure(std::current_exception(),
                         [&](const Failure& failure) { reportTopLevelFailure(failure, top); });
  }
  return ExitCode::UnexpectedFailure;
}

// The log is configured here when the run did not get that far, so that a
// -logfile run records even a failure at start-up; a log the run already
// shut down stays closed (its file would be truncated).
ExitCode reportFailureOutsideRun(std::exception_ptr failure) noexcept {
  try {
    TopLevelRecord top;
    top.silent = true;  // until the command line says otherwise
    if (!loggingConfigured) configureLogging(parseArguments(win32::processArguments()), top);
    reportEscapedFailure(failure,
                         [&](const Failure& escaped) { reportTopLevelFailure(escaped, top); });
    shutdownLog();
  } catch (...) {
  }
  win32::writeOutLogFileBuffer();
  return ExitCode::UnexpectedFailure;
}

void terminateOutsideRun() noexcept {
  static std::atomic<bool> ending{false};
  if (!ending.exchange(true)) reportFailureOutsideRun(std::current_exception());
  std::_Exit(static_cast<int>(ExitCode::UnexpectedFailure));
}

}  // namespace quor
