#pragma once

#include "platform/HostUi.h"

#include <deque>
#include <string>
#include <vector>

namespace tavrin::platform {

// The host UI of tests: records everything shown and answers from queues.
// With an empty queue an OK box gets Ok, a question its negative answer (No
// or Cancel) and a file dialog is cancelled.
class CScriptedHostUi : public HostUi {
 public:
  struct Message {
    std::string text;
    std::string title;
    MessageButtons buttons = MessageButtons::Ok;
    MessageAnswer answer = MessageAnswer::Ok;
  };
  struct Dialog {
    FileDialogRequest request;
    bool flagWhileOpen = false;
  };
  enum class ProgressEvent { Create, Step, Remove };
  struct Progress {
    ProgressEvent event;
    ProgressId id;
    ProgressBarSpec spec;
  };

  MessageAnswer ShowMessage(std::string_view text, std::string_view title = kAppTitle,
                            MessageButtons buttons = MessageButtons::Ok) override;
  void SetWaitCursor(bool on) override;
  ProgressId CreateProgressBar(const ProgressBarSpec& spec) override;
  void StepProgressBar(ProgressId id) override;
  void RemoveProgressBar(ProgressId id) override;

  // Answers for the next questions, first in first out.
  std::deque<MessageAnswer> answers;
  std::deque<FileDialogResult> dialogResults;

  std::vector<Message> messages;
  std::vector<Dialog> dialogs;
  std::vector<Progress> progress;
  // Every SetWaitCursor call in order.
  std::vector<bool> waitCursor;

 protected:
  FileDialogResult ShowFileDialog(const FileDialogRequest& request) override;

 private:
  ProgressId nextProgress = 1;
};

}  // namespace tavrin::platform
