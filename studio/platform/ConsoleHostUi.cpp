#include "platform/ConsoleHostUi.h"

namespace tavrin::platform {

namespace {

const char* AnswerName(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::Ok: return "OK";
    case MessageAnswer::Cancel: return "Cancel";
    case MessageAnswer::Yes: return "Yes";
    case MessageAnswer::No: return "No";
  }
  return "?";
}

}  // namespace

CConsoleHostUi::CConsoleHostUi(std::FILE* outStream, MessageAnswer yesNo, MessageAnswer okCancel)
    : out(outStream), yesNoAnswer(yesNo), okCancelAnswer(okCancel) {}

MessageAnswer CConsoleHostUi::ShowMessage(std::string_view text, std::string_view title,
                                          MessageButtons buttons) {
  MessageAnswer answer = MessageAnswer::Ok;
  if (buttons == MessageButtons::YesNo) answer = yesNoAnswer;
  if (buttons == MessageButtons::OkCancel) answer = okCancelAnswer;
  std::fprintf(out, "[%.*s] %.*s", static_cast<int>(title.size()), title.data(),
               static_cast<int>(text.size()), text.data());
  if (buttons != MessageButtons::Ok) std::fprintf(out, " (answered %s)", AnswerName(answer));
  std::fputc('\n', out);
  std::fflush(out);
  return answer;
}

void CConsoleHostUi::SetWaitCursor(bool) {}

ProgressId CConsoleHostUi::CreateProgressBar(const ProgressBarSpec&) { return nextProgress++; }

void CConsoleHostUi::StepProgressBar(ProgressId) {}

void CConsoleHostUi::RemoveProgressBar(ProgressId) {}

FileDialogResult CConsoleHostUi::ShowFileDialog(const FileDialogRequest& request) {
  std::fprintf(out, "[%s] no file dialog on the console: cancelled\n",
               request.title.empty() ? (request.save ? "Save" : "Open") : request.title.c_str());
  std::fflush(out);
  return FileDialogResult{};
}

}  // namespace tavrin::platform
