/* One voice of the installed engine plays a ramp; the mix must rise. */
#include <mixer/mixer.h>
#include <stdio.h>
int main(void) {
  static int16_t ramp[4096], block[128];
  for (int i = 0; i < 4096; ++i) ramp[i] = (int16_t)(i * 8);
  MixerSampleDesc desc = {ramp, 1, MIXER_ONE_SHOT, 0, 0, 0, 4000, 0x10000, 0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF, -32768};
  MixerOpen(4, 44100);
  uint16_t voice = MixerPlaySample(&desc, 1);
  for (int b = 0; b < 8; ++b) MixerSynthesizeBlock(block);
  printf("engine: voice %u, %u playing, peak %u\n", voice, MixerActiveVoices(), MixerLeftPeak());
  return voice != 0 && MixerActiveVoices() == 1 && MixerLeftPeak() > 0 ? 0 : 1;
}
