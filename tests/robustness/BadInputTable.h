// The bad-input table: malformed copies of a good file, what the program
// made of each, grouped into the rows of docs/robustness.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrin::robustness {

using Bytes = std::vector<uint8_t>;

// What one load of one input did. Every field is text for the table.
struct Outcome {
  // The reader's failure: the exception kind (and the archive's or file's
  // cause), a sound-file result code, or "read" when nothing failed.
  std::string result;
  // What the program shows the user for it; "none" when nothing.
  std::string message;
  // Where the bytes the load took went: "all back", "not pooled", or what
  // stayed behind.
  std::string memory;
  // The object read into afterwards, compared with a copy taken before.
  std::string record;
  bool operator<(const Outcome& other) const;
};

// One way of breaking a file, and the inputs it makes: count of them, each
// made when it is loaded, into a buffer the malformation keeps and that
// holds it until the next one is made (the cuts and version words of a
// large file would not fit in memory together, and a version word changes
// only two bytes of the last input).
struct Malformation {
  std::string label;
  size_t count = 0;
  std::function<const Bytes&(size_t index)> input;
};

// Every prefix of good shorter than it: 0 to size - 1 bytes kept.
Malformation CutAtEveryOffset(const Bytes& good);
// The prefixes of good of the given lengths, under label.
Malformation CutAt(const Bytes& good, std::string label, std::vector<size_t> lengths);
// good with bytes written over it at offset at.
Malformation Patched(const Bytes& good, std::string label, size_t at, const Bytes& bytes);
// good with a little-endian value of width bytes at offset at.
Malformation WithValue(const Bytes& good, std::string label, size_t at, int width, uint32_t value);
// good with every little-endian 16-bit word at offset at except lowest to
// highest, and except the words in also.
Malformation EveryWordBut(const Bytes& good, std::string label, size_t at, uint16_t lowest,
                          uint16_t highest, std::vector<uint16_t> also = {});

// One type of file the program reads. Adding a type is one more entry of
// this kind in the table's list.
struct FileKind {
  // The first column, e.g. "Track file (.trk)".
  std::string name;
  // A small good file, made by the program's own writer.
  std::function<Bytes()> good;
  // The ways of breaking it; offsets come from the writer's layout.
  std::function<std::vector<Malformation>(const Bytes& good)> malformations;
  // Runs the reader over one input on memory: sets the result, the record
  // and the memory.
  std::function<void(const Bytes& input, Outcome& outcome)> read;
  // Runs the command that loads the file from disk: sets the message and
  // the memory when something stayed behind.
  std::function<void(const Bytes& input, Outcome& outcome)> command;
  // The record states a failed load may leave.
  std::vector<std::string> recordsAfterFailure;
};

inline constexpr size_t kCommandOnEvery = 4096;

struct Row {
  std::string file;
  std::string malformation;
  size_t cases = 0;
  size_t ofCases = 0;
  Outcome outcome;
};

// Loads every input of every malformation of kind and groups equal
// outcomes, in the order they first occur. The command runs on every input
// of a malformation of up to kCommandOnEvery inputs; in larger ones (every
// version word) once for each distinct result of the reader. A failed load whose memory is
// not all back (or not pooled) or whose record state is not one of kind's
// is a test failure.
std::vector<Row> RunKind(const FileKind& kind);

// The whole document: the introduction and the table.
std::string Document(const std::vector<Row>& rows);

}  // namespace tavrin::robustness
