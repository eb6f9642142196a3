// The AVX-512 form over emulated instructions, as EmulatedAvx512Form().
#define MIXER_EMULATED_AVX512 1
#include "RenderAvx512.cpp"
