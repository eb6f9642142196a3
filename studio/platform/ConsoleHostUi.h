#pragma once

#include "platform/HostUi.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tavrin::platform {

// The host UI of command-line runs: messages go to a stream (stderr unless
// told otherwise) as "studio: [title: ]text", the title only when it is
// not the program's, questions are answered with the stated defaults and say
// so, file dialogs are cancelled, the cursor and progress bars are quiet.
inline constexpr const char* kMessagePrefix = "studio: ";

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

// While it lives, the sound library's diagnostic lines are held and
// written after the next message a console host shows, or when it goes: a
// reason comes after the message it explains. Other lines go out at once. One at a
// time, main thread only.
class CHeldLog {
 public:
  explicit CHeldLog(std::FILE* out = stderr);
  ~CHeldLog();
  CHeldLog(const CHeldLog&) = delete;
  CHeldLog& operator=(const CHeldLog&) = delete;

  // Writes the held lines.
  static void Flush();
};

}  // namespace tavrin::platform
