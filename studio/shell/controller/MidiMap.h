// The map from a controller's notes and controllers to what the program's
// keys do, as the plain-text file drivers/midi.map holds it: a rule a line,
// '#' to the line's end a comment.
//
//   note 36 any track 1          a note on channel 1-16 or any: a track key
//   cc 64 any hold               a controller as a button (64-127 down)
//   cc 7 any volume absolute     a controller as a knob on the current track
//   cc 16 1 tempo relative       (or on the tempo): absolute, or relative
//   connect Pad Controller       connect to every input port whose name holds
//                                this text, beside the program's own port
//
// The targets: track 1-16, hold, mute, transpose, bank (the second bank),
// stop, play, recall 1-8, store 1-8 (the snapshots), and the knobs volume,
// pan, pitch and tempo. A relative knob reads 1-63 as that many steps up and
// 65-127 as 128 minus the value down; relative64 reads the value less 64.
// Nothing here needs the window or the MIDI library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

// What a rule listens to.
enum class MidiSource : uint8_t { note, controller };

// What a rule does.
enum class MidiTarget : uint8_t {
  track,
  hold,
  mute,
  transpose,
  secondBank,
  stop,
  play,
  recall,
  store,
  volume,
  pan,
  pitch,
  tempo,
};

// How a knob rule reads a controller's value.
enum class KnobMode : uint8_t { absolute, relative, relative64 };

struct CMidiRule {
  MidiSource source = MidiSource::note;
  // The note or controller number, 0-127.
  int number = 0;
  // 1-16, or 0 for any channel.
  int channel = 0;
  MidiTarget target = MidiTarget::track;
  // track: 1-16; recall and store: 1-8; otherwise 0.
  int index = 0;
  KnobMode mode = KnobMode::absolute;

  bool operator==(const CMidiRule&) const = default;
};

// Whether the target is a knob (volume, pan, pitch, tempo).
bool IsKnobTarget(MidiTarget target);

// A line that did not read: its number (from 1) and what is wrong with it.
struct CMapProblem {
  int line = 0;
  std::string text;
};

struct CMidiMap {
  std::vector<CMidiRule> rules;
  // The texts of the connect lines, in file order.
  std::vector<std::string> ports;
};

// Reads one line: a rule, a connect line (into map.ports), or nothing (a
// blank line or a comment). False, with the reason in `problem`, when the
// line is none of these; the map is then as it was.
bool ReadMapLine(std::string_view line, CMidiMap& map, std::string& problem);

// Reads a whole map: every line that reads goes in; each line that does not
// is skipped and named in problems.
CMidiMap ParseMidiMap(std::string_view text, std::vector<CMapProblem>* problems);

// The rule as a line of the map, the way ReadMapLine reads it back.
std::string RuleText(const CMidiRule& rule);

// The map a home starts with (the file seeded into drivers/ and the map in
// use when the file is missing): notes 36-51, the 16 pads of a 4x4 pad
// controller from bottom left to top right, play tracks 1-16 (the right
// ring's eight, then the left ring's); the sustain pedal holds; controllers
// 7, 10, 14 and 15 are the volume, pan, pitch and tempo knobs.
std::string_view DefaultMidiMapText();

// drivers/midi.map under the home.
std::string MidiMapPath(const std::string& home);

// Writes the default map to path unless a file is there already; false
// when it could not be written.
bool SeedMidiMap(const std::string& path);

// The map at path, or the default map when there is no file. Each problem
// (a line that does not read, a file that cannot be read) is put into
// messages as "<path>, line N: ...". Reads at most the file's bytes (and
// no more than 1 MiB).
CMidiMap LoadMidiMap(const std::string& path, std::vector<std::string>* messages);

// Adds rule to the map file at path (the default map when there is none)
// and turns the older rules with the same note or controller on the same
// channel into comments, so that the new one alone acts on it. The file is
// replaced whole or not at all. False, with the reason in error, when it
// could not be written.
bool LearnRule(const std::string& path, const CMidiRule& rule, std::string& error);

}  // namespace tavrin::shell
