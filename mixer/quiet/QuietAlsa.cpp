/*
 * Replaces libasound's error handler with an empty one, looking the setter up at run time so this
 * code needs no link to libasound.
 */
#include "mixer/quiet/QuietAlsa.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace mixer {

namespace {

void DiscardAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietAlsa() {
  if (std::getenv("MIXER_DEBUG") != nullptr) return;
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver == nullptr || std::strcmp(driver, "alsa") != 0) return;
  // RTLD_NOLOAD gives a handle only when the library is already in the process.
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(&DiscardAlsaMessage);
  }
  // Drops just the reference dlopen added.
  dlclose(alsa);
}

}  // namespace mixer
