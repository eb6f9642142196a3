/*
 * Builds malformed copies of a good file, runs a kind's reader and command over them, and turns
 * what happened into a Markdown document. The builders return a Malformation whose input function
 * makes one input on request from bytes it shares with its copies. RunKind asks for those inputs
 * one after another, checks each failure, and counts equal outcomes into rows. Document then
 * prints the rows between two blocks of fixed text. An input is a reference into a shared buffer,
 * so it has to be used before the next one is requested.
 */
#include "BadInputTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

namespace tavrin::robustness {

// All four texts take part, because RunKind uses an Outcome as a map key: two loads share a row
// only when every field matches. A field left out here would merge different endings.
bool Outcome::operator<(const Outcome& other) const {
  return std::tie(result, message, memory, record) <
         std::tie(other.result, other.message, other.memory, other.record);
}

namespace {

// The good file and the input last made from it.
struct Inputs {
  explicit Inputs(const Bytes& file) : good(file) {}
  // A length past the end is clamped to the whole file. The result refers to current, which the
  // next call overwrites.
  const Bytes& Prefix(size_t kept) {
    current.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(std::min(kept, good.size())));
    return current;
  }
  Bytes good;
  Bytes current;
};

}  // namespace

// The index itself is the number of bytes kept, so a 3-byte file gives inputs of 0, 1 and 2 bytes.
// An empty file gives a count of 0 and therefore no rows.
Malformation CutAtEveryOffset(const Bytes& good) {
  // Shared ownership keeps the bytes alive after this function returns, and lets the std::function
  // be copied along with its Malformation. Such copies write into the same buffer.
  auto inputs = std::make_shared<Inputs>(good);
  return {"cut at every offset", good.size(), [inputs](size_t kept) -> const Bytes& { return inputs->Prefix(kept); }};
}

Malformation CutAt(const Bytes& good, std::string label, std::vector<size_t> lengths) {
  // This reports a bad length but doesn't stop; Prefix then clamps it. It has to run before label
  // and lengths are moved from below.
  for (size_t kept : lengths) EXPECT_LT(kept, good.size()) << label;
  auto inputs = std::make_shared<Inputs>(good);
  auto kept = std::make_shared<const std::vector<size_t>>(std::move(lengths));
  return {std::move(label), kept->size(),
          [inputs, kept](size_t index) -> const Bytes& { return inputs->Prefix((*kept)[index]); }};
}

// Overwrites in place and never lengthens the file, so everything after the patch keeps its
// offset.
Malformation Patched(const Bytes& good, std::string label, size_t at, const Bytes& bytes) {
  Bytes input = good;
  EXPECT_LE(at + bytes.size(), input.size()) << label;
  // The second bound matters because the expectation above only reports: bytes that would land
  // past the end are dropped.
  for (size_t i = 0; i < bytes.size() && at + i < input.size(); ++i) input[at + i] = bytes[i];
  // The patched copy is stored as good, since it is the only input; the function below ignores its
  // index.
  auto inputs = std::make_shared<Inputs>(input);
  return {std::move(label), 1, [inputs](size_t) -> const Bytes& { return inputs->good; }};
}

// The low byte goes first: value 0x8002 with width 2 is written as 02 80. Width must be at most 4,
// as a shift by 32 or more isn't defined for a uint32_t.
Malformation WithValue(const Bytes& good, std::string label, size_t at, int width, uint32_t value) {
  Bytes bytes;
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return Patched(good, std::move(label), at, bytes);
}

// Leaving out 4 to 8 makes 65536 - 5 = 65531 inputs. Equal bounds leave out a single word.
Malformation EveryWordBut(const Bytes& good, std::string label, size_t at, uint16_t lowest,
                          uint16_t highest, std::vector<uint16_t> also) {
  // The input function writes at and at + 1 without a bound of its own, so at must leave room for
  // two bytes.
  EXPECT_LE(at + 2, good.size()) << label;
  auto words = std::make_shared<std::vector<uint16_t>>();
  // The counter is wider than the word: a uint16_t would wrap from FFFF to 0 and the loop would
  // never end.
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    if (word >= lowest && word <= highest) continue;
    if (std::find(also.begin(), also.end(), word) != also.end()) continue;
    words->push_back(static_cast<uint16_t>(word));
  }
  auto inputs = std::make_shared<Inputs>(good);
  // Starts as a full copy, because each input rewrites just the two bytes of the word. Both are
  // written every time, so nothing of the previous word remains.
  inputs->current = good;
  return {std::move(label), words->size(), [inputs, words, at](size_t index) -> const Bytes& {
            inputs->current[at] = static_cast<uint8_t>((*words)[index]);
            inputs->current[at + 1] = static_cast<uint8_t>((*words)[index] >> 8);
            return inputs->current;
          }};
}

std::vector<Row> RunKind(const FileKind& kind) {
  std::vector<Row> rows;
  const Bytes good = kind.good();
  {
    // The unbroken file must pass both reader and command, otherwise the failures below would say
    // nothing about the malformations. It adds no row.
    SCOPED_TRACE(kind.name + ": the good file");
    Outcome read;
    kind.read(good, read);
    kind.command(good, read);
    EXPECT_EQ(read.result, "read");
    EXPECT_EQ(read.message, "none");
  }
  for (const Malformation& malformation : kind.malformations(good)) {
    SCOPED_TRACE(kind.name + ": " + malformation.label);
    std::vector<Outcome> order;
    std::map<Outcome, size_t> counts;
    const bool onEvery = malformation.count <= kCommandOnEvery;
    // Keyed by the reader's result alone: the first input with a given result supplies the message
    // for later ones when the command is not run on every input.
    std::map<std::string, Outcome> commandOf;
    for (size_t index = 0; index < malformation.count; ++index) {
      const Bytes& input = malformation.input(index);
      Outcome outcome;
      kind.read(input, outcome);
      auto known = commandOf.find(outcome.result);
      if (onEvery || known == commandOf.end()) {
        // Runs after the reader, since a command may build on what the reader left: LoadTrack
        // refines outcome.memory, and LoadSound imports the file ReadSound wrote.
        kind.command(input, outcome);
        commandOf[outcome.result] = outcome;
      } else {
        outcome.message = known->second.message;
        // Taken over only when this input's own read gave everything back, so bytes it kept are
        // not hidden by an earlier input's outcome.
        if (outcome.memory == "all back") outcome.memory = known->second.memory;
      }
      // The map sorts by text, so order remembers which outcome came first. The count is 0 only at
      // an outcome's first appearance.
      if (counts[outcome]++ == 0) order.push_back(outcome);
      // A malformed file the reader accepts is counted but not a failure. Other results, such as
      // "stopped early (not loaded)", go on to the checks.
      if (outcome.result == "read") continue;
      EXPECT_TRUE(outcome.memory == "all back" || outcome.memory == "not pooled")
          << outcome.memory << " after " << input.size() << " bytes";
      // The whole text must match, so a suffix added by a command, as in "as before, the open mix
      // changed", fails here.
      EXPECT_NE(std::find(kind.recordsAfterFailure.begin(), kind.recordsAfterFailure.end(),
                          outcome.record),
                kind.recordsAfterFailure.end())
          << outcome.record << " after " << input.size() << " bytes";
    }
    for (const Outcome& outcome : order) {
      rows.push_back({kind.name, malformation.label, counts[outcome], malformation.count, outcome});
    }
  }
  return rows;
}

namespace {

// Table cells hold no line breaks or bars.
std::string Cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      // Written as a backslash and an n, because a real line break would end the table row.
      out += "\\n";
    } else if (c == '|') {
      out += "\\|";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The test compares this text with the stored document exactly, so a change of wording needs the
// document regenerated. Figures in the prose, such as 4096, are typed out and don't follow the
// constants.
std::string Document(const std::vector<Row>& rows) {
  std::ostringstream out;
  out << "# Bad input\n"
         "\n"
         "What the program does with every kind of file it reads when the file is\n"
         "broken. Each row is a group of malformed copies of one small good file\n"
         "(made by the program's own writer) that ended the same way. Every input\n"
         "goes through the reader on memory, for the result and the record, and\n"
         "through the command that loads such a file from disk, for the message:\n"
         "track files through the track load (the reader as a mix loads them, into\n"
         "the mix pool; the command with a pool of their own), sound files through a\n"
         "track import, the performance data and the preferences as start-up reads\n"
         "them, mix files and older song files through the song's reader into a song\n"
         "that holds a mix read before (the record) and through the mix and song\n"
         "file open commands (a mix file into an open mix). Malformations of more\n"
         "than 4096 inputs (every version word, the cuts of the mix and song files)\n"
         "run the command once for each distinct result of the reader. The mix\n"
         "file's sixteen slot entries end in 2164 bytes of settings the reader\n"
         "checks for as one block, so its cuts there are every 16th offset; the\n"
         "older song file's 161 pictures are copies of one 66-byte record, so its\n"
         "cuts after the first picture are every 8th offset up to the names. The\n"
         "columns:\n"
         "\n"
         "- *Cases*: the inputs of the malformation in this row (of all it made).\n"
         "- *Result*: the reader's exception kind (archive, file, memory, other, with\n"
         "  the archive's cause) or the sound file's result code and reason; `read`\n"
         "  when the reader took the file; `stopped early (not loaded)` when it raised\n"
         "  nothing but did not complete (an older song file whose blocks stop).\n"
         "- *Message*: what the user sees (title: text), `none` when nothing.\n"
         "- *Memory*: `all back` when the pool the load used has every byte back and\n"
         "  no track pool is left; `not pooled` for records on the ordinary heap,\n"
         "  whose leaks the sanitizer build of this test catches.\n"
         "- *Record*: the object read into, compared with a copy taken before\n"
         "  (`as before`), or emptied (`empty`, `no sample data`); for the song, its\n"
         "  mix name, tempo, slot tracks and recorded performance.\n"
         "\n"
         "No input crashes: the test runs under AddressSanitizer and\n"
         "UndefinedBehaviorSanitizer in CI. The table is made by\n"
         "`tests/robustness/BadInputTest.cpp`; after a deliberate change regenerate it\n"
         "with `scripts/update-robustness-doc`. A new file type is one more entry in\n"
         "the `Kinds()` list of that test.\n"
         "\n"
         "| File | Malformation | Cases | Result | Message | Memory | Record |\n"
         "|---|---|---|---|---|---|---|\n";
  for (const Row& row : rows) {
    out << "| " << Cell(row.file) << " | " << Cell(row.malformation) << " | " << row.cases;
    // Shows "97 of 100" when a malformation ended in several ways, and the bare count when all its
    // inputs ended alike.
    if (row.cases != row.ofCases) out << " of " << row.ofCases;
    out << " | " << Cell(row.outcome.result) << " | " << Cell(row.outcome.message) << " | "
        << Cell(row.outcome.memory) << " | " << Cell(row.outcome.record) << " |\n";
  }
  // HandWrittenPart takes the first blank line followed by "# " as the start of the hand-written
  // sections, so headings in here must stay at "##" or lower. The text ends in a single line break
  // because that part brings the blank line with it.
  out << "\n"
         "## Runs bounded by what the file means\n"
         "\n"
         "A file that reads can still ask for a run without end: the song clock\n"
         "counts to 16,777,215 ticks and starts again at 0, so an event or a\n"
         "fade's end past it is never reached. An export and a scripted\n"
         "performance measure where they end before they start and refuse, before\n"
         "any file is made, an end the clock never reaches or more than three\n"
         "hours of sound (`kLongestPerformanceSeconds`); whatever happens, they stop\n"
         "at three hours. The tests named in the last column hold each line.\n"
         "\n"
         "| Run | Input | Before | Now | Test |\n"
         "|---|---|---|---|---|\n"
         "| Export (window, `--export`, `--perform --export`, stems) | a recorded event at tick "
         "4,294,967,280, or past 16,777,215 among earlier ones | wrote until the WAV's 4 GB "
         "(or a 3 GB file that succeeded), the progress at 100% thousands of times | refused "
         "before writing: runs to song time N ticks, past the 16777215 the song clock counts "
         "to | `ServiceTest.ExportRefusesAPerformanceThatWouldNeverEndOrRunForHours`, "
         "`HeadlessTest.BadVerbInputSaysWhatIsWrong` |\n"
         "| Export | a stop whose fade lasts 2,147,483,647 ticks (the mix's preferences) | never "
         "ended | refused before writing, as above | the same |\n"
         "| Export | a tempo of 1 bpm and an event at tick 172,800 (six hours) | wrote six hours "
         "| refused before writing: runs for 360 minutes, longer than the 3 hours an export "
         "writes | the same |\n"
         "| Export | events after the last tempo event | the progress measured to the last tempo "
         "event: 100% shown on every block after it | twenty steps to the last event, once | "
         "`ServiceTest.ExportProgressTakesItsStepsOnce`, "
         "`HeadlessTest.PerformedRecordedAndExportedScriptGivesTheSameWavEveryTime` |\n"
         "| `--perform` | a line at tick 4,294,967,295 | ran for many minutes, silently | line N: "
         "the time is past the latest a script reaches (16000000 ticks) | "
         "`PerformScript.ReadsKeysSettingsAndReportsTheBadLine`, "
         "`CommandLineTest.BadCommandLinesSayWhatIsWrongAndChangeNothing` |\n"
         "| `--perform` (with or without `--export`) | lines that run past three hours (a "
         "tempo of 1 bpm) | refused only with `--export`, past the WAV's 24,347 s | refused: "
         "performs for N s, longer than the 10800 s (3 hours) a performance runs | "
         "`CommandLineTest.BadCommandLinesSayWhatIsWrongAndChangeNothing` |\n"
         "| `--play` (the replay) | a recorded event past 16,777,215 | played on silently "
         "until stopped by hand | refused: its replay would never end; nothing was played | "
         "`HeadlessTest.BadVerbInputSaysWhatIsWrong` |\n";
  return out.str();
}

}  // namespace tavrin::robustness
