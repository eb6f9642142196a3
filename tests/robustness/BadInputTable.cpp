#include "BadInputTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

namespace tavrin::robustness {

bool Outcome::operator<(const Outcome& other) const {
  return std::tie(result, message, memory, record) <
         std::tie(other.result, other.message, other.memory, other.record);
}

Malformation CutAtEveryOffset(const Bytes& good) {
  Malformation cut{"cut at every offset", {}};
  for (size_t kept = 0; kept < good.size(); ++kept) {
    cut.inputs.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  return cut;
}

Malformation Patched(const Bytes& good, std::string label, size_t at, const Bytes& bytes) {
  Bytes input = good;
  EXPECT_LE(at + bytes.size(), input.size()) << label;
  for (size_t i = 0; i < bytes.size() && at + i < input.size(); ++i) input[at + i] = bytes[i];
  return {std::move(label), {input}};
}

Malformation WithValue(const Bytes& good, std::string label, size_t at, int width, uint32_t value) {
  Bytes bytes;
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return Patched(good, std::move(label), at, bytes);
}

Malformation EveryWordBut(const Bytes& good, std::string label, size_t at, uint16_t lowest,
                          uint16_t highest) {
  Malformation words{std::move(label), {}};
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    if (word >= lowest && word <= highest) continue;
    Bytes input = good;
    input[at] = static_cast<uint8_t>(word);
    input[at + 1] = static_cast<uint8_t>(word >> 8);
    words.inputs.push_back(std::move(input));
  }
  return words;
}

std::vector<Row> RunKind(const FileKind& kind) {
  std::vector<Row> rows;
  const Bytes good = kind.good();
  {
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
    const bool onEvery = malformation.inputs.size() <= kCommandOnEvery;
    std::map<std::string, Outcome> commandOf;
    for (const Bytes& input : malformation.inputs) {
      Outcome outcome;
      kind.read(input, outcome);
      auto known = commandOf.find(outcome.result);
      if (onEvery || known == commandOf.end()) {
        kind.command(input, outcome);
        commandOf[outcome.result] = outcome;
      } else {
        outcome.message = known->second.message;
        if (outcome.memory == "all back") outcome.memory = known->second.memory;
      }
      if (counts[outcome]++ == 0) order.push_back(outcome);
      if (outcome.result == "read") continue;
      EXPECT_TRUE(outcome.memory == "all back" || outcome.memory == "not pooled")
          << outcome.memory << " after " << input.size() << " bytes";
      EXPECT_NE(std::find(kind.recordsAfterFailure.begin(), kind.recordsAfterFailure.end(),
                          outcome.record),
                kind.recordsAfterFailure.end())
          << outcome.record << " after " << input.size() << " bytes";
    }
    for (const Outcome& outcome : order) {
      rows.push_back({kind.name, malformation.label, counts[outcome], malformation.inputs.size(), outcome});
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
         "them. Malformations of more than 4096 inputs (every version word) run the\n"
         "command once for each distinct result of the reader. The columns:\n"
         "\n"
         "- *Cases*: the inputs of the malformation in this row (of all it made).\n"
         "- *Result*: the reader's exception kind (archive, file, memory, other, with\n"
         "  the archive's cause) or the sound file's result code and reason; `read`\n"
         "  when the reader took the file.\n"
         "- *Message*: what the user sees (title: text), `none` when nothing.\n"
         "- *Memory*: `all back` when the pool the load used has every byte back and\n"
         "  no track pool is left; `not pooled` for records on the ordinary heap,\n"
         "  whose leaks the sanitizer build of this test catches.\n"
         "- *Record*: the object read into, compared with a copy taken before\n"
         "  (`as before`), or emptied (`empty`, `no sample data`).\n"
         "\n"
         "No input crashes: the test runs under AddressSanitizer and\n"
         "UndefinedBehaviorSanitizer in CI. The table is made by\n"
         "`tests/robustness/BadInputTest.cpp`; after a deliberate change regenerate it\n"
         "with `scripts/update-robustness-doc`. A new file type (the mix file, the\n"
         "older song file) is one more entry in the `Kinds()` list of that test.\n"
         "\n"
         "| File | Malformation | Cases | Result | Message | Memory | Record |\n"
         "|---|---|---|---|---|---|---|\n";
  for (const Row& row : rows) {
    out << "| " << Cell(row.file) << " | " << Cell(row.malformation) << " | " << row.cases;
    if (row.cases != row.ofCases) out << " of " << row.ofCases;
    out << " | " << Cell(row.outcome.result) << " | " << Cell(row.outcome.message) << " | "
        << Cell(row.outcome.memory) << " | " << Cell(row.outcome.record) << " |\n";
  }
  return out.str();
}

}  // namespace tavrin::robustness
