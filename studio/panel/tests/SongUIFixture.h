// A panel over a headless 24-bit display in an 800x600 window and the
// fixture archive, for tests that read the primary surface back.
#pragma once

#include "panel/Display.h"
#include "panel/GraphicsArchive.h"
#include "panel/SongUI.h"
#include "panel/tests/FixtureArchive.h"
#include "platform/HostUi.h"
#include "platform/testing/ScriptedHostUi.h"
#include "song/settings/Preferences.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tavrin::panel::testing {

class SongUIFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::filesystem::temp_directory_path() /
           ("panel-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(home / "drivers");
    WriteFixtureArchive((home / "drivers" / "tavrin24.mdf").string());
    savedHost = platform::SetHost(&host);
    display = std::make_unique<CDisplay>();
    DisplayRequest request;
    request.home = home.string();
    request.depth = 24;
    request.headless = true;
    // A window larger than the panel: the panel sits centred at (80, 60),
    // so every hit test and drawing runs with a non-zero origin.
    request.headlessWidth = 800;
    request.headlessHeight = 600;
    ASSERT_EQ(display->OpenDisplay(request), 0);
    ASSERT_EQ(display->PanelOrigin().x, 80);
    ASSERT_EQ(display->PanelOrigin().y, 60);
    archive = std::make_unique<CGraphicsArchive>();
    ASSERT_TRUE(archive->OpenArchive(display->EditionFile()));
    ASSERT_TRUE(archive->ReadDirectory());
    ui = std::make_unique<CSongUI>(*display, *archive);
    ASSERT_TRUE(ui->LoadPictures());
  }
  void TearDown() override {
    ui.reset();
    archive.reset();
    display.reset();
    platform::SetHost(savedHost);
    std::filesystem::remove_all(home);
  }

  // The colour (0xRRGGBB) at a window point.
  uint32_t Pixel(int x, int y) const {
    const SDL_Point o = display->PanelOrigin();
    return display->PrimaryPixelRgb(x - o.x, y - o.y);
  }

  std::filesystem::path home;
  platform::CScriptedHostUi host;
  platform::HostUi* savedHost = nullptr;
  song::CPreferences preferences{"/tmp/"};
  std::unique_ptr<CDisplay> display;
  std::unique_ptr<CGraphicsArchive> archive;
  std::unique_ptr<CSongUI> ui;
};

}  // namespace tavrin::panel::testing
