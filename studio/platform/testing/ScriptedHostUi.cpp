/*
 * Stands in for a real user interface in tests: calls are appended to public lists that the test
 * reads afterwards, while answers come from queues it fills beforehand. Progress events of
 * different bars share one list, so their order is kept.
 */
#include "platform/testing/ScriptedHostUi.h"

namespace tavrin::platform {

MessageAnswer CScriptedHostUi::ShowMessage(std::string_view text, std::string_view title,
                                           MessageButtons buttons) {
  MessageAnswer answer = MessageAnswer::Ok;
  if (buttons == MessageButtons::YesNo) answer = MessageAnswer::No;
  if (buttons == MessageButtons::OkCancel || buttons == MessageButtons::BrowseCancel) {
    answer = MessageAnswer::Cancel;
  }
  // A queued answer is taken without checking it against the buttons: a Yes left in the queue
  // would be returned for an OK box.
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  messages.push_back(Message{std::string(text), std::string(title), buttons, answer});
  return answer;
}

void CScriptedHostUi::SetWaitCursor(bool on) { waitCursor.push_back(on); }

ProgressId CScriptedHostUi::CreateProgressBar(const ProgressBarSpec& spec) {
  ProgressId id = nextProgress++;
  progress.push_back(Progress{ProgressEvent::Create, id, spec});
  return id;
}

void CScriptedHostUi::StepProgressBar(ProgressId id) {
  progress.push_back(Progress{ProgressEvent::Step, id, {}});
}

void CScriptedHostUi::RemoveProgressBar(ProgressId id) {
  progress.push_back(Progress{ProgressEvent::Remove, id, {}});
}

FileDialogResult CScriptedHostUi::ShowFileDialog(const FileDialogRequest& request) {
  // Recorded before a result is picked, so a cancelled dialog leaves an entry too.
  dialogs.push_back(Dialog{request, IsFileDialogOpen()});
  if (dialogResults.empty()) return FileDialogResult{};
  FileDialogResult result = dialogResults.front();
  dialogResults.pop_front();
  return result;
}

}  // namespace tavrin::platform
