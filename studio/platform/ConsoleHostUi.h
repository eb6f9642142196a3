#pragma once

#include "platform/HostUi.h"

#include <cstdio>

namespace tavrin::platform {

// The host UI of command-line runs: messages go to a stream (stderr unless
// told otherwise), questions are answered with the stated defaults and say
// so, file dialogs are cancelled, the cursor and progress bars are quiet.
class CConsoleHostUi : public HostUi {
 public:
  explicit CConsoleHostUi(std::FILE* out = stderr, MessageAnswer yesNoAnswer = MessageAnswer::No,
                          MessageAnswer okCancelAnswer = MessageAnswer::Cancel);

  MessageAnswer ShowMessage(std::string_view text, std::string_view title = kAppTitle,
                            MessageButtons buttons = MessageButtons::Ok) override;
  void SetWaitCursor(bool on) override;
  ProgressId CreateProgressBar(const ProgressBarSpec& spec) override;
  void StepProgressBar(ProgressId id) override;
  void RemoveProgressBar(ProgressId id) override;

 protected:
  FileDialogResult ShowFileDialog(const FileDialogRequest& request) override;

 private:
  std::FILE* out;
  MessageAnswer yesNoAnswer;
  MessageAnswer okCancelAnswer;
  ProgressId nextProgress = 1;
};

}  // namespace tavrin::platform
