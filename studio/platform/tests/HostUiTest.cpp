/*
 * Checks the two hosts that need no person at the screen, and the switch between hosts. The
 * scripted one is tested for its queues and records, the console one for the exact text it prints.
 * The last test installs a host through SetHost and reaches it through Host().
 */
#include "platform/ConsoleHostUi.h"
#include "platform/HostUi.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tavrin::platform {
namespace {

TEST(ScriptedHostUi, RecordsMessagesAndAnswersFromItsQueue) {
  CScriptedHostUi ui;
  ui.answers = {MessageAnswer::Yes};
  EXPECT_EQ(ui.ShowMessage("Save changes?", "Tavrin", MessageButtons::YesNo), MessageAnswer::Yes);
  // Queue empty: questions get their negative answer, OK boxes get OK.
  EXPECT_EQ(ui.ShowMessage("Again?", "Tavrin", MessageButtons::YesNo), MessageAnswer::No);
  EXPECT_EQ(ui.ShowMessage("Go on?", "T", MessageButtons::OkCancel), MessageAnswer::Cancel);
  // Leaves title and buttons to their defaults, which the checks on the fourth record rely on.
  EXPECT_EQ(ui.ShowMessage("Done."), MessageAnswer::Ok);

  ASSERT_EQ(ui.messages.size(), 4u);
  EXPECT_EQ(ui.messages[0].text, "Save changes?");
  EXPECT_EQ(ui.messages[0].title, "Tavrin");
  EXPECT_EQ(ui.messages[3].title, "Tavrin Studio");
  EXPECT_EQ(ui.messages[3].buttons, MessageButtons::Ok);
}

TEST(ScriptedHostUi, RaisesTheDialogFlagOnlyWhileADialogIsUp) {
  CScriptedHostUi ui;
  // One result for two dialogs: the second finds the queue empty and comes back not accepted.
  ui.dialogResults.push_back(FileDialogResult{true, "/tmp/a.mix", true});
  FileDialogRequest request;
  request.filter = "Mix Files (*.mix)|*.mix;*.sng||";
  // Goes through the public RunFileDialog, since the flag is expected to be up when the scripted
  // ShowFileDialog records it and down again afterwards.
  FileDialogResult first = ui.RunFileDialog(request);
  FileDialogResult second = ui.RunFileDialog(request);

  EXPECT_TRUE(first.accepted);
  EXPECT_EQ(first.path, "/tmp/a.mix");
  EXPECT_FALSE(second.accepted);
  ASSERT_EQ(ui.dialogs.size(), 2u);
  EXPECT_TRUE(ui.dialogs[0].flagWhileOpen);
  EXPECT_EQ(ui.dialogs[0].request.filter, request.filter);
  EXPECT_FALSE(ui.IsFileDialogOpen());
}

TEST(ConsoleHostUi, PrintsMessagesAndStatesTheDefaultAnswer) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  CConsoleHostUi ui(out, MessageAnswer::Yes, MessageAnswer::Ok);
  EXPECT_EQ(ui.ShowMessage("Disk is full!"), MessageAnswer::Ok);
  EXPECT_EQ(ui.ShowMessage("Replace?", "Tavrin", MessageButtons::YesNo), MessageAnswer::Yes);
  EXPECT_FALSE(ui.RunFileDialog(FileDialogRequest{}).accepted);

  std::rewind(out);
  char text[256] = {};
  // Reads at most 255 bytes, so the expected output has to stay shorter than that.
  size_t length = std::fread(text, 1, sizeof(text) - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(text, length),
            "studio: Disk is full!\n"
            "studio: Tavrin: Replace? (answered Yes)\n"
            "studio: Open: no file dialog on the console: cancelled\n");
}

TEST(HostUi, SetHostInstallsAndRestores) {
  CScriptedHostUi ui;
  HostUi* previous = SetHost(&ui);
  Host().ShowMessage("x");
  EXPECT_EQ(ui.messages.size(), 1u);
  // SetHost returns the host it replaces. Null brings back the one found at the start, so Host()
  // no longer points at the local ui when it is destroyed.
  EXPECT_EQ(SetHost(nullptr), &ui);
  EXPECT_EQ(&Host(), previous);
}

}  // namespace
}  // namespace tavrin::platform
