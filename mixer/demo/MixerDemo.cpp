#include <cstdio>

#include "mixer/mixer.h"

int main() {
  MixerOpen(32, 44100);
  std::printf("MixerOpen: %u\n", MixerError());
  MixerClose();
  return 0;
}
