// One service pass of the song with the panel attached, against the same
// pass with the null panel: sixteen latched tracks play while, every pass,
// one track key goes down or up, so a light, the turntable groups, the
// track shown (its name and knobs) and the meters change as they do under
// a performer's hands. The panel draws into a headless display's primary
// surface from the build's 24-bit edition (the test fixture's pictures when
// the build has made none). The whole mixing screen is timed on its own.
#include "BenchSong.h"
#include "mixer/mixer.h"
#include "panel/Display.h"
#include "panel/GraphicsArchive.h"
#include "panel/SongUI.h"
#include "panel/tests/FixtureArchive.h"
#include "platform/HostUi.h"
#include "shell/app/Studio.h"
#include "song/export/OfflineDriver.h"
#include "song/play/PerformanceEvents.h"
#include "song/settings/ProcessSettings.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace tavrin;
using namespace benchsong;

// The headless panel over the build's pictures.
struct CBenchPanel {
  CBenchPanel() {
    panel::DisplayRequest request;
    request.home = TAVRIN_BUILD_HOME;
    if (!std::filesystem::exists(std::string(TAVRIN_BUILD_HOME) + "/drivers/tavrin24.mdf")) {
      request.home = Folder() + "home";
      std::filesystem::create_directories(request.home + "/drivers");
      panel::testing::WriteFixtureArchive(request.home + "/drivers/tavrin24.mdf");
    }
    request.depth = 24;
    request.headless = true;
    ok = display.OpenDisplay(request) == 0 && archive.OpenArchive(display.EditionFile()) &&
         archive.ReadDirectory();
    ui = std::make_unique<panel::CSongUI>(display, archive);
    ok = ok && ui->LoadPictures();
  }
  panel::CDisplay display;
  panel::CGraphicsArchive archive;
  std::unique_ptr<panel::CSongUI> ui;
  bool ok = false;
};

void ServicePassWithKeys(benchmark::State& state, bool withPanel) {
  CBenchSong& bench = BenchSong();
  song::ReopenMixer(song::ProcessSettings());
  song::CSong& song = bench.song;
  std::unique_ptr<CBenchPanel> panel;
  if (withPanel) {
    panel = std::make_unique<CBenchPanel>();
    if (!panel->ok) {
      state.SkipWithError("the panel's pictures do not load");
      return;
    }
    song.Attach(panel->ui.get(), &bench.synth);
    panel->ui->SetSong(&song, &bench.synth);
    panel->ui->ShowMixing(false);
  }
  song.StartExportPlayback();
  song.ServiceAt(0);
  song.Recorder().requests = 0;
  double clock = 0.0;
  uint8_t block[256];
  uint32_t pass = 0;
  const uint64_t blitsBefore = withPanel ? panel->ui->BlitCount() : 0;
  for (auto _ : state) {
    const int slot = static_cast<int>((pass / 2) % song::kSlotCount);
    song.Events().QueueEvent(slot, pass % 2 == 0 ? song::kKeyDown : song::kKeyUp);
    ++pass;
    song.ServiceAt(static_cast<uint32_t>(static_cast<uint64_t>(clock) >> 8));
    state.PauseTiming();
    MixerSynthesizeBlock(block);
    clock += song::kBlockMilliseconds * song.ClockRate();
    state.ResumeTiming();
  }
  if (withPanel) {
    state.counters["blits/pass"] = static_cast<double>(panel->ui->BlitCount() - blitsBefore) /
                                   static_cast<double>(state.iterations());
  }
  song.EndExportPlayback();
  song.Attach(nullptr, &bench.synth);
}

void ServicePassNullPanel(benchmark::State& state) { ServicePassWithKeys(state, false); }
void ServicePassPanel(benchmark::State& state) { ServicePassWithKeys(state, true); }
BENCHMARK(ServicePassNullPanel)->Unit(benchmark::kMicrosecond);
BENCHMARK(ServicePassPanel)->Unit(benchmark::kMicrosecond);

// The whole mixing screen (background, lights, lamps, texts and knobs), as
// the start and the end of playback draw it.
void WholeMixingScreen(benchmark::State& state) {
  CBenchPanel panel;
  if (!panel.ok) {
    state.SkipWithError("the panel's pictures do not load");
    return;
  }
  for (auto _ : state) panel.ui->ShowMixing(false);
}
BENCHMARK(WholeMixingScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchsong::RunInStudio(argc, argv); }
