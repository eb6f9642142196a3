// Performance scripts: timed key events and knob settings that drive a song
// offline, one per line (`<ticks> <key> down|up`, `<ticks> tempo <bpm>`,
// `<ticks> pan|volume|pitch <track 1-16> <value>`; `#` starts a comment).
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::shell {

// The latest time a line may have: the song clock counts to 16,777,215
// ticks and starts again at 0, and the four bars after the last line must
// come before that.
inline constexpr uint32_t kLatestScriptTime = 16000000;

struct CScriptLine {
  enum class Kind { Key, Tempo, Pan, Volume, Pitch };
  // Song time in ticks.
  uint32_t time = 0;
  Kind kind = Kind::Key;
  // Key: the event code and key state (down or up).
  int32_t code = 0;
  int32_t keyState = 0;
  // Settings: slot 0 to 15 and the value (beats per minute for the tempo).
  int slot = 0;
  double value = 0.0;
};

struct CPerformScript {
  std::vector<CScriptLine> lines;
};

// The event code of a key name: track1..track16, hold, mute, transpose,
// bank, play, stop, recall1..8, store1..8, or a plain number 0 to 127.
std::optional<int32_t> KeyCode(const std::string& name);

// Reads a whole script. On the first bad line returns nullopt and sets
// `error` to "line N: <what is wrong>". Times must not decrease and lie
// within 0 to kLatestScriptTime.
std::optional<CPerformScript> ParsePerformScript(std::istream& in, std::string& error);

}  // namespace tavrin::shell
