#include "runtime/log_configuration.h"

#include <mutex>

#include "formats/attribute_getters.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quor {

namespace {

std::unique_ptr<XmlNode> enabledElement(std::u16string_view name, bool enabled) {
  auto element = std::make_unique<XmlNode>(name);
  element->setAttribute(u"enabled", enabled ? u"true" : u"false");
  return element;
}

}  // namespace

LogSwitches logSwitches(bool logfileSwitch, const std::optional<std::u16string>& environment) {
  LogSwitches switches;
  switches.file = logfileSwitch;
  if (!environment) return switches;
  auto contains = [&](std::u16string_view word) {
    return environment->find(word) != std::u16string::npos;
  };
  switches.file = switches.file || contains(u"file");
  switches.console = contains(u"console");
  switches.faultHandlers = !contains(u"nohandler");
  return switches;
}

std::unique_ptr<XmlNode> logConfigurationElement(bool fileEnabled, bool consoleEnabled,
                                                 const std::optional<std::u16string>& folder,
                                                 const std::optional<std::u16string>& fileName,
                                                 bool keepFile) {
  auto root = std::make_unique<XmlNode>(u"e");
  XmlNode& logElement = root->addChild(std::make_unique<XmlNode>(u"log"));
  logElement.addChild(enabledElement(u"console", consoleEnabled));
  XmlNode& file = logElement.addChild(enabledElement(u"file", fileEnabled));
  if (folder) file.setAttribute(u"logpath", *folder);
  if (fileName) file.setAttribute(u"filename", *fileName);
  if (fileName && keepFile) file.setAttribute(u"replace", u"false");
  return root;
}

LogFileSettings readLogFileSettings(const XmlNode* file) {
  LogFileSettings settings;
  settings.noDate = getBooleanAttribute(file, u"nodate", settings.noDate);
  settings.rotationSize = getLongAttribute(file, u"rotationsize", settings.rotationSize);
  settings.rotationCount = getIntAttribute(file, u"rotationcount", settings.rotationCount);
  if (const std::u16string* path = file ? file->findAttribute(u"logpath") : nullptr) {
    settings.logPath = *path;
  }
  if (const std::u16string* name = file ? file->findAttribute(u"filename") : nullptr) {
    settings.fileName = *name;
    std::size_t slash = name->find_last_of(u"\\/");
    settings.logPath = std::nullopt;
    if (slash != std::u16string::npos && slash > 0) settings.logPath = name->substr(0, slash);
    settings.rotationSize = 0;
    settings.rotationCount = 0;
    settings.replaceNamedFile = getBooleanAttribute(file, u"replace", true);
  }
  return settings;
}

void applyLogConfiguration(const XmlNode* element, const FileDestinationMaker& makeFile,
                           NoServerLogInstance& instance) {
  const XmlNode* logElement = element ? element->firstChild(u"log") : nullptr;
  if (logElement == nullptr) return;
  instance.setConsoleEnabled(getBooleanKey(logElement->firstChild(u"console"), u"enabled", false));
  const XmlNode* file = logElement->firstChild(u"file");
  if (getBooleanKey(file, u"enabled", false)) {
    std::unique_ptr<LogDestination> destination = makeFile(readLogFileSettings(file));
    std::unique_ptr<LogDestination> old;
    {
      std::lock_guard<std::recursive_mutex> send(instance.deliveryLock());
      old = instance.replaceFileDestination(std::move(destination));
      instance.setFileEnabled(true);
    }
    // A replaced destination closes its file without a "Shutdown" record.
  }
  instance.setActive(instance.consoleEnabled() || instance.fileEnabled());
  instance.log(u"NoServerLogInstance start for " + decimal(instance.type()), {}, kLevelDebug,
               u"SLogInst");
}

void shutdownLog(NoServerLogInstance& instance) {
  std::unique_ptr<LogDestination> file;
  {
    // Delivery lock first: a destination that logs takes the state lock inside it.
    std::lock_guard<std::recursive_mutex> send(instance.deliveryLock());
    std::lock_guard<std::recursive_mutex> state(instance.stateLock());
    instance.setConsoleEnabled(false);
    instance.setFileEnabled(false);
    instance.closeConsoleDestination();
    file = instance.replaceFileDestination(nullptr);
    if (file != nullptr) file->close();
  }
}

void shutdownLog() { shutdownLog(logInstance()); }

}  // namespace quor
