/*
 * Answers the program's messages and file dialogs on a text stream without waiting for input.
 * ShowMessage picks a preset answer, writes and flushes its line, then calls CHeldLog::Flush, so
 * the log lines HoldLine kept back land right after it. The two classes meet only through the
 * file-level pointer `held`, which is null unless a CHeldLog lives.
 */
#include "platform/ConsoleHostUi.h"

#include "platform/Log.h"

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

struct HeldLines {
  std::FILE* out = nullptr;
  LogSink previous = nullptr;
  std::vector<std::string> lines;
};
HeldLines* held = nullptr;

// The sound library's reasons wait for the message they explain; other
// lines go out at once.
void HoldLine(std::string_view line) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (line.rfind("sound files: ", 0) == 0) {
    held->lines.emplace_back(line);
    return;
  }
  std::fprintf(held->out, "%s%.*s\n", kMessagePrefix, static_cast<int>(line.size()), line.data());
  std::fflush(held->out);
}

}  // namespace

CHeldLog::CHeldLog(std::FILE* out) {
  held = new HeldLines{out, nullptr, {}};
  // `held` must be set before the sink goes in, because HoldLine dereferences it unchecked.
  held->previous = SetLogSink(HoldLine);
}

CHeldLog::~CHeldLog() {
  Flush();
  // The old sink returns before the delete, or a later log line would reach HoldLine with `held`
  // gone.
  SetLogSink(held->previous);
  delete held;
  held = nullptr;
}

void CHeldLog::Flush() {
  // ShowMessage calls this with or without a living CHeldLog, so null is an ordinary case.
  if (held == nullptr) return;
  for (const std::string& line : held->lines) {
    std::fprintf(held->out, "%s%s\n", kMessagePrefix, line.c_str());
  }
  held->lines.clear();
  std::fflush(held->out);
}

CConsoleHostUi::CConsoleHostUi(std::FILE* outStream, MessageAnswer yesNo, MessageAnswer okCancel)
    : out(outStream), yesNoAnswer(yesNo), okCancelAnswer(okCancel) {}

MessageAnswer CConsoleHostUi::ShowMessage(std::string_view text, std::string_view title,
                                          MessageButtons buttons) {
  MessageAnswer answer = MessageAnswer::Ok;
  if (buttons == MessageButtons::YesNo) answer = yesNoAnswer;
  if (buttons == MessageButtons::OkCancel) answer = okCancelAnswer;
  // Nothing can be browsed for here: its file dialogs are cancelled.
  if (buttons == MessageButtons::BrowseCancel) answer = MessageAnswer::Cancel;
  // One prefix for everything the program says; a title of its own
  // follows it.
  std::fputs(kMessagePrefix, out);
  if (title != kAppTitle && !title.empty()) {
    std::fprintf(out, "%.*s: ", static_cast<int>(title.size()), title.data());
  }
  std::fprintf(out, "%.*s", static_cast<int>(text.size()), text.data());
  // With the default answers, a YesNo text "Overwrite?" and an empty title give "studio:
  // Overwrite? (answered No)".
  if (buttons != MessageButtons::Ok) std::fprintf(out, " (answered %s)", AnswerName(answer));
  std::fputc('\n', out);
  std::fflush(out);
  CHeldLog::Flush();
  return answer;
}

void CConsoleHostUi::SetWaitCursor(bool) {}

// Ids count up from 1 and are not reused after RemoveProgressBar.
ProgressId CConsoleHostUi::CreateProgressBar(const ProgressBarSpec&) { return nextProgress++; }

void CConsoleHostUi::StepProgressBar(ProgressId) {}

void CConsoleHostUi::RemoveProgressBar(ProgressId) {}

FileDialogResult CConsoleHostUi::ShowFileDialog(const FileDialogRequest& request) {
  std::fprintf(out, "%s%s: no file dialog on the console: cancelled\n", kMessagePrefix,
               request.title.empty() ? (request.save ? "Save" : "Open") : request.title.c_str());
  std::fflush(out);
  return FileDialogResult{};
}

}  // namespace tavrin::platform
