// What the display's present costs on the main thread, where the song's
// service runs too: the conversion and upload of the changed part of the
// primary and the scaled draw into the window, at 1x, 2x and 4x (a
// 2560 x 1920 panel, the largest that fits a 3840 x 2160 desktop), for each
// edition's depth; and the blit of one track light into the primary.
//
// Runs on SDL's dummy video driver unless SDL_VIDEODRIVER says otherwise:
// its renderer is the software one, so the scaled draw is CPU work here; a
// desktop's accelerated renderer moves that part to the graphics card.
#include "panel/Display.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using tavrin::panel::CDisplay;
using tavrin::panel::DisplayRequest;

struct Open {
  CDisplay display;
  bool ok = false;
  Open(int depth, int scale, bool headless = false) {
    DisplayRequest request;
    request.home = TAVRIN_BUILD_HOME;
    request.depth = depth;
    request.startScale = scale;
    request.headless = headless;
    ok = display.OpenDisplay(request) == 0 && display.Depth() == depth;
  }
};

// Every pixel changed: a whole screen drawn (a screen switch).
void BM_PresentWholePanel(benchmark::State& state) {
  Open open(int(state.range(0)), int(state.range(1)));
  if (!open.ok) {
    state.SkipWithError((std::string("display did not open: ") + SDL_GetError()).c_str());
    return;
  }
  for (auto _ : state) {
    open.display.MarkAllDirty();
    open.display.Present();
  }
  state.counters["pixels"] = benchmark::Counter(double(640 * 480), benchmark::Counter::kIsIterationInvariantRate);
}

// One track light (38 x 38) changed: the common case while a song plays.
void BM_PresentOneLight(benchmark::State& state) {
  Open open(int(state.range(0)), int(state.range(1)));
  if (!open.ok) {
    state.SkipWithError((std::string("display did not open: ") + SDL_GetError()).c_str());
    return;
  }
  for (auto _ : state) {
    open.display.MarkDirty({470, 60, 38, 38});
    open.display.Present();
  }
}

// A frame while a song plays: the two output meters, a track light, and
// the beat digit with its dots changed (about what the window's frames
// show then).
void BM_PresentPlayingFrame(benchmark::State& state) {
  Open open(int(state.range(0)), int(state.range(1)));
  if (!open.ok) {
    state.SkipWithError((std::string("display did not open: ") + SDL_GetError()).c_str());
    return;
  }
  open.display.Present();
  for (auto _ : state) {
    open.display.MarkDirty({290, 57, 56, 88});
    open.display.MarkDirty({565, 142, 38, 38});
    open.display.MarkDirty({300, 334, 56, 24});
    open.display.Present();
  }
}

// Nothing changed: only the scaled draw and the swap.
void BM_PresentUnchanged(benchmark::State& state) {
  Open open(int(state.range(0)), int(state.range(1)));
  if (!open.ok) {
    state.SkipWithError((std::string("display did not open: ") + SDL_GetError()).c_str());
    return;
  }
  open.display.Present();
  for (auto _ : state) open.display.Present();
}

// Drawing a 38 x 38 picture into the primary (what Draw costs inside a
// service pass), headless.
void BM_BlitOneLight(benchmark::State& state) {
  Open open(int(state.range(0)), 1, true);
  if (!open.ok) {
    state.SkipWithError((std::string("display did not open: ") + SDL_GetError()).c_str());
    return;
  }
  SDL_Surface* light = open.display.CreatePictureSurface(38, 38);
  for (auto _ : state) open.display.BlitToPrimary(light, 470, 60);
  SDL_FreeSurface(light);
}

void PresentArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"depth", "scale"});
  for (int depth : {8, 16, 24})
    for (int scale : {1, 2, 4}) b->Args({depth, scale});
  // Wall time: part of a present runs on the rasteriser's threads or in
  // the X server, where the calling thread's processor time misses it (and
  // the iteration count would follow that small figure).
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_PresentWholePanel)->Apply(PresentArgs);
BENCHMARK(BM_PresentOneLight)->Apply(PresentArgs);
BENCHMARK(BM_PresentPlayingFrame)->Apply(PresentArgs);
BENCHMARK(BM_PresentUnchanged)->Apply(PresentArgs);
BENCHMARK(BM_BlitOneLight)->ArgName("depth")->Arg(8)->Arg(16)->Arg(24)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  // Held for the whole run, so the displays opened and closed by the cases
  // share one connection to the video driver.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  benchmark::Shutdown();
  return 0;
}
