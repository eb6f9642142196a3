/*
 * Turns the text of a performance script into a list of timed lines, each a tempo, a pan, volume
 * or pitch setting, or a key going down or up. ParsePerformScript splits the stream into words and
 * hands a word that names no setting to KeyCode, which maps it to an event code. Parsing stops at
 * the first bad line, leaving the reason in the caller's string and returning no script.
 */
#include "shell/cli/PerformScript.h"

#include "song/document/KnobRanges.h"
#include "song/play/PerformanceEvents.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace tavrin::shell {

namespace {

// The whole text must be the number: "12x" stops at the x, short of the end, and is refused. Empty
// text, a leading space or plus sign, and a value too large for long long fail too.
std::optional<long long> WholeNumber(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<double> RealNumber(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars also reads "inf" and "nan", so the value itself has to be tested.
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "<prefix>N" with N from 1 to count: N - 1.
std::optional<int> Numbered(const std::string& name, std::string_view prefix, int count) {
  // A bare prefix such as "track" is refused here, as no digits follow it.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  std::optional<long long> n = WholeNumber(name.substr(prefix.size()));
  if (!n || *n < 1 || *n > count) return std::nullopt;
  return static_cast<int>(*n - 1);
}

}  // namespace

// Names are tried before plain codes, so "track1" and "0" both give 0, while "track17" matches
// nothing and is refused.
std::optional<int32_t> KeyCode(const std::string& name) {
  if (std::optional<int> slot = Numbered(name, "track", 16)) return *slot;
  if (std::optional<int> k = Numbered(name, "recall", song::kSnapshotCount)) {
    return song::kEventRecallFirst + *k;
  }
  if (std::optional<int> k = Numbered(name, "store", song::kSnapshotCount)) {
    return song::kEventStoreFirst + *k;
  }
  if (name == "hold") return song::kEventHold;
  if (name == "mute") return song::kEventMute;
  if (name == "transpose") return song::kEventTranspose;
  if (name == "bank") return song::kEventSecondBank;
  if (name == "play") return song::kEventPlay;
  if (name == "stop") return song::kEventStop;
  std::optional<long long> code = WholeNumber(name);
  if (code && *code >= 0 && *code <= 127) return static_cast<int32_t>(*code);
  return std::nullopt;
}

std::optional<CPerformScript> ParsePerformScript(std::istream& in, std::string& error) {
  CPerformScript script;
  std::string text;
  uint32_t lastTime = 0;
  for (int number = 1; std::getline(in, text); ++number) {
    const size_t comment = text.find('#');
    // A line that is only a comment is left without words and skipped below, but still counts in
    // the line numbers of errors.
    if (comment != std::string::npos) text.erase(comment);
    std::istringstream words(text);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    if (parts.empty()) continue;

    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(number) + ": " + what;
      return std::nullopt;
    };
    CScriptLine line;
    std::optional<long long> time = WholeNumber(parts[0]);
    if (!time || *time < 0) return fail("a time in ticks comes first");
    // Tested on the wide value, before the cast to 32 bits could wrap it.
    if (*time > kLatestScriptTime) {
      return fail("the time " + parts[0] + " is past the latest a script reaches (" +
                  std::to_string(kLatestScriptTime) + " ticks)");
    }
    line.time = static_cast<uint32_t>(*time);
    // Equal times pass, and such lines keep their order in the script.
    if (line.time < lastTime) return fail("times must not go back");
    lastTime = line.time;
    if (parts.size() < 2) return fail("a key or setting follows the time");

    const std::string& what = parts[1];
    if (what == "tempo") {
      // The word count is tested first, so parts[2] is read only when it exists.
      std::optional<double> bpm = parts.size() == 3 ? RealNumber(parts[2]) : std::nullopt;
      if (!bpm || *bpm < 1.0 || *bpm > 999.0) return fail("tempo takes beats per minute, 1 to 999");
      line.kind = CScriptLine::Kind::Tempo;
      line.value = *bpm;
    } else if (what == "pan" || what == "volume" || what == "pitch") {
      const long long low = what == "pitch" ? -song::kMaxPitch : 0;
      const long long high = what == "pan" ? song::kMaxPan : what == "volume" ? song::kMaxVolume : song::kMaxPitch;
      std::optional<long long> track = parts.size() == 4 ? WholeNumber(parts[2]) : std::nullopt;
      std::optional<long long> value = parts.size() == 4 ? WholeNumber(parts[3]) : std::nullopt;
      if (!track || *track < 1 || *track > 16 || !value || *value < low || *value > high) {
        return fail(what + " takes a track 1 to 16 and a value " + std::to_string(low) + " to " +
                    std::to_string(high));
      }
      line.kind = what == "pan"      ? CScriptLine::Kind::Pan
                  : what == "volume" ? CScriptLine::Kind::Volume
                                     : CScriptLine::Kind::Pitch;
      // Tracks count from 1 in the script and from 0 here: track 16 becomes slot 15.
      line.slot = static_cast<int>(*track - 1);
      line.value = static_cast<double>(*value);
    } else {
      std::optional<int32_t> code = KeyCode(what);
      if (!code) return fail("unknown key \"" + what + "\"");
      if (parts.size() != 3 || (parts[2] != "down" && parts[2] != "up")) {
        return fail("a key is followed by down or up");
      }
      line.code = *code;
      line.keyState = parts[2] == "down" ? song::kKeyDown : song::kKeyUp;
    }
    script.lines.push_back(line);
  }
  // Input with no lines but blanks and comments gives an empty script, not an error.
  return script;
}

}  // namespace tavrin::shell
