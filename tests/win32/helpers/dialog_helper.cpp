// dialog_helper: opens the installer's dialogs in a process of their own,
// for tests that must watch a process end and for screenshots.
//
//   dialog_helper failing                     a dialog whose initialization raises
//   dialog_helper agreement TABLE LANGUAGE     the agreement of a setup table's language
//   dialog_helper box TYPE CAPTION TEXT        a message box of that MB_ type
//
// Exit code: the dialog's answer (1 accepted, 0 refused) or the box's button.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/charsets.h"
#include "formats/quor_buffer.h"
#include "installer/messages.h"
#include "installer/setup_table.h"
#include "runtime/failures.h"
#include "win32/agreement_dialog.h"
#include "win32/dialog.h"
#include "win32/message_box.h"
#include "win32/wide.h"

namespace {

using namespace quor;

class FailingHandler final : public win32::DialogHandler {
 public:
  void initialize() override { throw RuntimeFailure(u"raised inside WM_INITDIALOG"); }
};

int showFailing() {
  DialogTemplate dialog;
  dialog.title = u"Failing dialog";
  dialog.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
  dialog.cx = 100;
  dialog.cy = 40;
  win32::runModalDialog(dialog, std::make_shared<FailingHandler>());
  return 0;  // not reached: the failure ends the process
}

Bytes fileBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int showAgreement(const std::wstring& tablePath, const std::u16string& language) {
  QuorBuffer buffer(fileBytes(tablePath));
  const SetupTable table = readSetupTable(buffer);
  for (const LanguageRecord& record : table.languages) {
    if (record.code != language) continue;
    win32::AgreementDialogContent content;
    for (const AgreementRecord& agreement : table.agreements) {
      if (agreement.name == record.agreementName) content.rtf = agreement.text;
    }
    const std::vector<std::u16string> group{table.header.group};
    content.title = render(LocalizedMessage(message_key::EulaTitle, group), record.messages);
    content.description = render(LocalizedMessage(message_key::EulaDescp), record.messages);
    content.acceptLabel = render(LocalizedMessage(message_key::EulaAcceptButton), record.messages);
    content.rejectLabel = render(LocalizedMessage(message_key::EulaRejectButton), record.messages);
    return win32::showAgreementDialog(content) ? 1 : 0;
  }
  std::fprintf(stderr, "no language %s\n", encodeUtf8String(language).c_str());
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(win32::fromWide(argv[i]));
  try {
    if (args.size() == 1 && args[0] == u"failing") return showFailing();
    if (args.size() == 3 && args[0] == u"agreement") return showAgreement(argv[2], args[2]);
    if (args.size() == 4 && args[0] == u"box") {
      return win32::showMessageBox(0, args[3], args[2], std::stoul(encodeUtf8String(args[1]), nullptr, 0));
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 3;
  }
  std::fprintf(stderr, "usage: dialog_helper failing | agreement TABLE LANGUAGE | box TYPE CAPTION TEXT\n");
  return 2;
}
