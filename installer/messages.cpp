#include "installer/messages.h"

#include <atomic>

#include "installer/install_config.h"
#include "runtime/failures.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quor {

namespace {

std::atomic<MessageBoxFunction> installedBox{nullptr};

std::vector<MessageArgument> formatterArguments(const std::vector<std::u16string>& arguments) {
  return std::vector<MessageArgument>(arguments.begin(), arguments.end());
}

std::u16string groupMessage(const InstallConfig& config, std::u16string_view key) {
  return render(LocalizedMessage(key, {config.group}), config.messages);
}

}  // namespace

std::u16string LocalizedMessage::text() const {
  if (fixed_ || arguments_.empty()) return keyOrText_;
  return keyOrText_ + u" " + braceList(std::span<const std::u16string>(arguments_));
}

std::u16string render(const LocalizedMessage& message, const MessageTable& messages) {
  if (message.isFixedText()) return message.key();
  const auto found = messages.find(message.key());
  if (found != messages.end()) {
    return formatMessage(found->second, formatterArguments(message.arguments()));
  }
  log(u"Missing translation for " + message.key(), kLevelError);
  return message.text();
}

Eula makeEula(const InstallConfig& config, std::u16string id, std::u16string text) {
  Eula eula;
  eula.id = std::move(id);
  eula.text = std::move(text);
  eula.title = groupMessage(config, message_key::EulaTitle);
  eula.description = render(LocalizedMessage(message_key::EulaDescp), config.messages);
  eula.acceptLabel = render(LocalizedMessage(message_key::EulaAcceptButton), config.messages);
  eula.rejectLabel = render(LocalizedMessage(message_key::EulaRejectButton), config.messages);
  return eula;
}

std::u16string buttonName(int answer) {
  switch (answer) {
    case kIdOk: return u"Ok";
    case kIdCancel: return u"Cancel";
    case kIdRetry: return u"Retry";
    case kIdYes: return u"Yes";
    case kIdNo: return u"No";
    default: return decimal(answer);
  }
}

void setMessageBoxFunction(MessageBoxFunction box) { installedBox.store(box); }

int showMessage(const InstallConfig& config, const LocalizedMessage& message, int type,
                int preset) {
  const std::u16string text = render(message, config.messages);
  log(u"Shows messages box " + message.text() + u" localized " + text);
  if (config.silent) {
    log(u"Does not show messagebox anyway as we are silent - consider user to have selected " +
        decimal(preset));
    return preset;
  }
  const MessageBoxFunction box = installedBox.load();
  if (box == nullptr) throw AssertionFailure(u"No message box installed for " + message.text());
  const int answer = box(text, groupMessage(config, message_key::InstallDialogCaption), type);
  log(u"Return values from message box was " + buttonName(answer));
  return answer;
}

}  // namespace quor
