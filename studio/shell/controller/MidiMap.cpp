/*
 * Turns the text of the map file into rules and port names, and a rule back into a line of text.
 * Loading and learning both fetch the file as one string first. Loading passes it line by line
 * through ReadMapLine; learning uses the same reader to find the lines a new rule replaces, so the
 * two agree on what a line means. The default text stands in when there is no file. No changing
 * state is kept between calls: results live in what is handed back and in the file.
 */
#include "shell/controller/MidiMap.h"

#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "platform/ProgramHome.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavrin::shell {

namespace {

// LoadMidiMap parses this text without collecting problems, so a mistake made while editing it
// would drop a rule silently.
constexpr std::string_view kDefaultMap =
    "# How a MIDI controller plays the studio: a rule a line, '#' starts a comment.\n"
    "#   note|cc NUMBER CHANNEL TARGET\n"
    "# NUMBER 0-127; CHANNEL 1-16 or any. TARGET: track 1-16, hold, mute, transpose,\n"
    "# bank (the second bank), stop, play, recall 1-8, store 1-8 (the snapshots), or a\n"
    "# knob on a controller: volume, pan or pitch of the current track, or tempo,\n"
    "# each absolute, relative (1-63 up, 65-127 down) or relative64 (64 is no step).\n"
    "# A controller as a button is down from 64 to 127. Velocity does not change a\n"
    "# track's level. 'connect TEXT' also connects the input ports whose name holds\n"
    "# TEXT; the studio's own port, \"Tavrin Studio\", is always there.\n"
    "#\n"
    "# The 16 pads of a 4x4 pad controller, bottom left to top right: the bottom\n"
    "# two rows are the right ring (tracks 1-8), the top two the left ring (9-16).\n"
    "note 36 any track 1\n"
    "note 37 any track 2\n"
    "note 38 any track 3\n"
    "note 39 any track 4\n"
    "note 40 any track 5\n"
    "note 41 any track 6\n"
    "note 42 any track 7\n"
    "note 43 any track 8\n"
    "note 44 any track 9\n"
    "note 45 any track 10\n"
    "note 46 any track 11\n"
    "note 47 any track 12\n"
    "note 48 any track 13\n"
    "note 49 any track 14\n"
    "note 50 any track 15\n"
    "note 51 any track 16\n"
    "# The sustain pedal holds.\n"
    "cc 64 any hold\n"
    "# Knobs: volume and pan on their usual controllers, two general ones for\n"
    "# pitch (-24 to 24 semitones) and tempo (60 to 187 beats a minute).\n"
    "cc 7 any volume absolute\n"
    "cc 10 any pan absolute\n"
    "cc 14 any pitch absolute\n"
    "cc 15 any tempo absolute\n"
    "# More to try:\n"
    "# cc 65 any mute\n"
    "# cc 66 any transpose\n"
    "# note 52 any recall 1\n"
    "# cc 16 any tempo relative\n"
    "# connect Pad Controller\n";

constexpr std::size_t kLongestMapBytes = 1 << 20;

// ReadMapLine looks a row up by its name, TargetName by its target. When last is above 0, the line
// must carry a number from 1 to last.
struct CTargetName {
  std::string_view name;
  MidiTarget target;
  // The highest index the target takes (0: none).
  int last;
};
// A target without a row here cannot be read from a file, and RuleText would write it as "?".
// RuleText names the numbered targets itself instead of looking at last, so another numbered
// target has to be added there as well.
constexpr std::array kTargets = std::to_array<CTargetName>({
    {"track", MidiTarget::track, 16},
    {"hold", MidiTarget::hold, 0},
    {"mute", MidiTarget::mute, 0},
    {"transpose", MidiTarget::transpose, 0},
    {"bank", MidiTarget::secondBank, 0},
    {"stop", MidiTarget::stop, 0},
    {"play", MidiTarget::play, 0},
    {"recall", MidiTarget::recall, 8},
    {"store", MidiTarget::store, 8},
    {"volume", MidiTarget::volume, 0},
    {"pan", MidiTarget::pan, 0},
    {"pitch", MidiTarget::pitch, 0},
    {"tempo", MidiTarget::tempo, 0},
});

struct CModeName {
  std::string_view name;
  KnobMode mode;
};
// RuleText adds the name of each row that has the rule's mode; a mode listed twice would put two
// words on the line, and ReadMapLine would refuse it.
constexpr std::array kModes = std::to_array<CModeName>({
    {"absolute", KnobMode::absolute},
    {"relative", KnobMode::relative},
    {"relative64", KnobMode::relative64},
});

// Splits at spaces, tabs and carriage returns, so lines ending in CR LF read the same. The words
// are views into line, not copies, and the connect branch of ReadMapLine relies on their
// addresses.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    // Blanks at the end of the line leave end equal to at; without the test they would add an
    // empty word.
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// A whole decimal number from low to high, or none.
std::optional<int> Number(std::string_view word, int low, int high) {
  int value = 0;
  // from_chars stops at the first character that does not fit, so "12x" is refused because end
  // falls short of the word's end. "-1" parses and fails on the range; a number too big for int
  // comes back as an error.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::string Quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

std::string_view TargetName(MidiTarget target) {
  for (const CTargetName& row : kTargets) {
    if (row.target == target) return row.name;
  }
  return "?";
}

// Whether the line (comments removed) is a rule on the same note or
// controller as rule, on a channel that overlaps its channel.
bool SameSource(std::string_view line, const CMidiRule& rule) {
  // The line is parsed into a scratch map. Blank lines, comments, connect lines and lines that do
  // not read leave no rule in it, so they never match.
  CMidiMap one;
  std::string problem;
  if (!ReadMapLine(line, one, problem) || one.rules.empty()) return false;
  const CMidiRule& other = one.rules.front();
  // Channel 0 overlaps every channel: "cc 20 any hold" matches a new rule for controller 20 on
  // channel 4, but a line for channel 3 does not.
  return other.source == rule.source && other.number == rule.number &&
         (other.channel == 0 || rule.channel == 0 || other.channel == rule.channel);
}

}  // namespace

bool IsKnobTarget(MidiTarget target) {
  return target == MidiTarget::volume || target == MidiTarget::pan || target == MidiTarget::pitch ||
         target == MidiTarget::tempo;
}

// Takes the words from left to right and stops at the first thing wrong. The rule is built in a
// local and added only at the end, which keeps the map unchanged on failure.
bool ReadMapLine(std::string_view line, CMidiMap& map, std::string& problem) {
  // The cut comes before the words are split, so the port name of a connect line cannot hold a '#'
  // either.
  const std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  const std::vector<std::string_view> words = Words(line);
  if (words.empty()) return true;
  if (words[0] == "connect") {
    if (words.size() < 2) {
      problem = "connect needs the name (or part of the name) of an input port";
      return false;
    }
    // The port's name as written, inner spaces kept.
    const std::size_t from = static_cast<std::size_t>(words[1].data() - line.data());
    // Both offsets come from the words' addresses within line. For "connect Pad  Controller" with
    // two inner spaces, from is 8 and to is 23, so the 15 characters between them are kept as
    // written.
    const std::size_t to = static_cast<std::size_t>(words.back().data() + words.back().size() - line.data());
    map.ports.emplace_back(line.substr(from, to - from));
    return true;
  }
  CMidiRule rule;
  if (words[0] == "note") {
    rule.source = MidiSource::note;
  } else if (words[0] == "cc") {
    rule.source = MidiSource::controller;
  } else {
    problem = Quoted(words[0]) + " is not note, cc or connect";
    return false;
  }
  // Past this check words[1] to words[3] can be read; a fifth word may still be absent and is
  // tested for where it is needed.
  if (words.size() < 4) {
    problem = "a rule is note or cc, a number, a channel and a target (\"note 36 any track 1\")";
    return false;
  }
  const std::optional<int> number = Number(words[1], 0, 127);
  if (!number) {
    problem = std::string(rule.source == MidiSource::note ? "the note" : "the controller") + " number " +
              Quoted(words[1]) + " is not 0 to 127";
    return false;
  }
  rule.number = *number;
  if (words[2] == "any") {
    rule.channel = 0;
  } else if (const std::optional<int> channel = Number(words[2], 1, 16)) {
    rule.channel = *channel;
  } else {
    problem = "the channel " + Quoted(words[2]) + " is not 1 to 16 or any";
    return false;
  }
  const CTargetName* target = nullptr;
  for (const CTargetName& row : kTargets) {
    if (row.name == words[3]) target = &row;
  }
  if (target == nullptr) {
    problem = Quoted(words[3]) +
              " is no target (track, hold, mute, transpose, bank, stop, play, recall, store, volume, pan, "
              "pitch or tempo)";
    return false;
  }
  rule.target = target->target;
  // The position of the first word too many: 4 for a plain target, 5 once an index or a mode has
  // been taken. "cc 64 any hold 2" is therefore refused at "2".
  std::size_t used = 4;
  if (target->last > 0) {
    const std::optional<int> index =
        words.size() > 4 ? Number(words[4], 1, target->last) : std::nullopt;
    if (!index) {
      problem = std::string(target->name) + " takes a number from 1 to " + std::to_string(target->last);
      return false;
    }
    rule.index = *index;
    used = 5;
  } else if (IsKnobTarget(target->target)) {
    if (rule.source != MidiSource::controller) {
      problem = "a knob (" + std::string(target->name) + ") is turned by a controller (cc), not a note";
      return false;
    }
    const CModeName* mode = nullptr;
    if (words.size() > 4) {
      for (const CModeName& row : kModes) {
        if (row.name == words[4]) mode = &row;
      }
    }
    if (mode == nullptr) {
      problem = std::string(target->name) + " takes absolute, relative or relative64";
      return false;
    }
    rule.mode = mode->mode;
    used = 5;
  }
  if (words.size() > used) {
    problem = "the line goes on after its target: " + Quoted(words[used]);
    return false;
  }
  map.rules.push_back(rule);
  return true;
}

CMidiMap ParseMidiMap(std::string_view text, std::vector<CMapProblem>* problems) {
  CMidiMap map;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    // Blank lines and comments count too, so the number agrees with the one a text editor shows.
    ++number;
    std::string problem;
    if (!ReadMapLine(text.substr(at, end - at), map, problem) && problems != nullptr) {
      problems->push_back(CMapProblem{number, problem});
    }
    at = end + 1;
  }
  return map;
}

// LearnRule writes this text without checking it, so the rule must hold values ReadMapLine
// accepts: a track rule left at index 0 would come out as "track 0" and be skipped on the next
// load.
std::string RuleText(const CMidiRule& rule) {
  std::string text = rule.source == MidiSource::note ? "note " : "cc ";
  text += std::to_string(rule.number);
  text += rule.channel == 0 ? " any " : " " + std::to_string(rule.channel) + " ";
  text += TargetName(rule.target);
  if (rule.target == MidiTarget::track || rule.target == MidiTarget::recall ||
      rule.target == MidiTarget::store) {
    text += " " + std::to_string(rule.index);
  } else if (IsKnobTarget(rule.target)) {
    for (const CModeName& row : kModes) {
      if (row.mode == rule.mode) text += " " + std::string(row.name);
    }
  }
  return text;
}

std::string_view DefaultMidiMapText() { return kDefaultMap; }

std::string MidiMapPath(const std::string& home) { return platform::DriversFolder(home) + "/midi.map"; }

namespace {

// The file's text, at most kLongestMapBytes of it; none when it cannot be
// read (the reason in error) or is not there (error empty).
std::optional<std::string> ReadMapFile(const std::string& path, std::string& error) {
  std::error_code code;
  if (!std::filesystem::exists(path, code)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot be read";
    return std::nullopt;
  }
  // The one byte beyond the limit tells a file of exactly 1 MiB, which is accepted, from a longer
  // one.
  std::string text(kLongestMapBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  // A file shorter than the buffer ends the read with the fail and end-of-file bits set, which is
  // normal here; only bad() means a real read error.
  if (file.bad()) {
    error = "cannot be read";
    return std::nullopt;
  }
  if (text.size() > kLongestMapBytes) {
    // The one case that gives both a text and an error: LoadMidiMap reports it and uses the text,
    // while LearnRule refuses, since writing back the shortened text would lose the rest of the
    // file.
    error = "is longer than a map (1 MiB); only its first 1 MiB is read";
    text.resize(kLongestMapBytes);
    // Goes back to the last whole line, because a line cut in the middle could read as a different
    // rule. Without a newline nothing is left.
    const std::size_t last = text.rfind('\n');
    text.resize(last == std::string::npos ? 0 : last + 1);
  }
  return text;
}

}  // namespace

bool SeedMidiMap(const std::string& path) {
  std::error_code code;
  if (std::filesystem::exists(path, code)) return true;
  try {
    core::CDiskFile file(path, core::CDiskFile::Mode::Replace);
    file.Write(kDefaultMap.data(), kDefaultMap.size());
    file.Commit();
  } catch (const core::CFileException&) {
    return false;
  }
  return true;
}

CMidiMap LoadMidiMap(const std::string& path, std::vector<std::string>* messages) {
  std::string error;
  const std::optional<std::string> text = ReadMapFile(path, error);
  if (!error.empty() && messages != nullptr) messages->push_back(path + " " + error);
  // Reached for a missing file, without a message, and for an unreadable one, after its message.
  // An empty file does have a text, so it gives an empty map and not the default one.
  if (!text) return ParseMidiMap(kDefaultMap, nullptr);
  std::vector<CMapProblem> problems;
  CMidiMap map = ParseMidiMap(*text, &problems);
  if (messages != nullptr) {
    for (const CMapProblem& problem : problems) {
      messages->push_back(path + ", line " + std::to_string(problem.line) + ": " + problem.text +
                          "; the line is skipped");
    }
  }
  return map;
}

bool LearnRule(const std::string& path, const CMidiRule& rule, std::string& error) {
  std::string readError;
  std::optional<std::string> text = ReadMapFile(path, readError);
  if (!readError.empty()) {
    error = path + " " + readError;
    return false;
  }
  // Starting from the default keeps its other rules working after the first rule is learnt, since
  // from then on the file is there and replaces the default.
  if (!text) text = std::string(kDefaultMap);
  std::string out;
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find('\n', at);
    const bool lastLine = end == std::string::npos;
    if (lastLine) end = text->size();
    const std::string_view line(text->data() + at, end - at);
    // The old line stays readable behind the mark. Once it is a comment SameSource no longer
    // matches it, so later learning does not mark it again.
    if (SameSource(line, rule)) out += "# (learnt over) ";
    out += line;
    // A last line without a newline gets one here, so the new rule starts on a line of its own.
    out += '\n';
    at = end + 1;
  }
  out += RuleText(rule) + "\n";
  try {
    core::CDiskFile file(path, core::CDiskFile::Mode::Replace);
    file.Write(out.data(), out.size());
    file.Commit();
  } catch (const core::CFileException& failure) {
    error = path + " cannot be written: " + failure.what();
    return false;
  }
  return true;
}

}  // namespace tavrin::shell
