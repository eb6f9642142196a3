/*
 * Stores and loads the song parameter block as one fixed run of fields, and sets a few of them
 * again for a new song or a playback start.
 */
#include "midi/MidiDelay.h"

#include "core/Archive.h"

namespace tavrin::midi {

namespace {
core::CObject* CreateDelay() { return new CMidiDelay; }
}  // namespace

const core::CRuntimeClass CMidiDelay::runtimeClass = {"CMidiDelay", 9, &CreateDelay};

void CMidiDelay::Serialize(core::CArchive& archive) {
  if (archive.IsStoring()) {
    archive << flags << count << factor << mode << voiceLimit;
    for (int16_t value : channelValues) archive << value;
    archive << static_cast<uint16_t>(extra) << static_cast<uint16_t>(restartFlag) << transpose;
    return;
  }
  // The order has to mirror the store branch, since the block carries no tags: 16 bytes up to
  // voiceLimit, 32 of channelValues, then 6.
  archive >> flags >> count >> factor >> mode >> voiceLimit;
  for (int16_t& value : channelValues) archive >> value;
  uint16_t extraLow, restartLow;
  int16_t storedTranspose;
  archive >> extraLow >> restartLow >> storedTranspose;
  // Widened without sign, so a stored -1 comes back as 65535.
  extra = extraLow;
  restartFlag = restartLow;
  transpose = storedTranspose;
  transposeCopy = storedTranspose;
}

void CMidiDelay::ApplySongDefaults() {
  restartFlag = 1;
  transpose = -12;
}

void CMidiDelay::ApplyPlaybackStart() {
  restartFlag = 1;
  if (voiceLimit < 1.0f) voiceLimit = 32.0f;
}

}  // namespace tavrin::midi
