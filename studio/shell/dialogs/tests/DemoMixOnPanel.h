// The demo mix opened in a session on a headless panel that shows the
// fixture archive's pictures, with the scripted host in place: what the
// window's command, input and recording tests stand on.
#pragma once

#include "mixer/mixer.h"
#include "panel/Display.h"
#include "panel/GraphicsArchive.h"
#include "panel/SongUI.h"
#include "panel/tests/FixtureArchive.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "platform/testing/ScriptedHostUi.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/Preferences.h"
#include "song/settings/ProcessSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tavrin::shell::testing {

class CDemoMixOnPanel : public ::testing::Test {
 protected:
  // preferencesFolder: where the preferences the session starts from say
  // the program's files are.
  explicit CDemoMixOnPanel(const std::string& preferencesFolder = "/tmp/")
      : preferences{preferencesFolder} {}

  // A scratch folder named prefix, the process and the test, with the
  // fixture archive as its graphics; the demo mix of the build's program
  // home opened there, on the panel.
  void OpenDemoMix(const std::string& prefix) {
    dir = std::filesystem::temp_directory_path() /
          (prefix + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir / "drivers");
    panel::testing::WriteFixtureArchive((dir / "drivers" / "tavrin24.mdf").string());
    savedHost = platform::SetHost(&host);
    // The demo mix names its tracks under the build's program home.
    platform::SetProgramHomePath(DEMO_HOME);
    panel::DisplayRequest request;
    request.home = dir.string();
    request.depth = 24;
    request.headless = true;
    ASSERT_EQ(display.OpenDisplay(request), 0);
    ASSERT_TRUE(archive.OpenArchive(display.EditionFile()));
    ASSERT_TRUE(archive.ReadDirectory());
    ui = std::make_unique<panel::CSongUI>(display, archive);
    ASSERT_TRUE(ui->LoadPictures());
    song::ReopenMixer(song::ProcessSettings());
    session = std::make_unique<song::CMixSession>(preferences);
    session->graphicsLoaded = true;
    session->panel = ui.get();
    session->synth = &synth;
    ASSERT_EQ(session->OpenByExtension(std::string(DEMO_HOME) + "/Mixes/Demo.mix"), 1);
    ui->SetSong(session->Song(), &synth);
  }

  // Undoes OpenDemoMix; what a test built on the session goes first.
  void CloseDemoMix() {
    if (session != nullptr && session->Song() != nullptr && song().IsPlaying()) song().EndPlayback();
    if (ui != nullptr) ui->SetSong(nullptr, nullptr);
    session.reset();
    ui.reset();
    MixerClose();
    platform::SetHost(savedHost);
    std::filesystem::remove_all(dir);
  }

  song::CSong& song() { return *session->Song(); }

  std::filesystem::path dir;
  platform::CScriptedHostUi host;
  platform::HostUi* savedHost = nullptr;
  panel::CDisplay display;
  panel::CGraphicsArchive archive;
  std::unique_ptr<panel::CSongUI> ui;
  song::CPreferences preferences;
  song::CSynth synth;
  std::unique_ptr<song::CMixSession> session;
};

}  // namespace tavrin::shell::testing
