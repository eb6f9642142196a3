// What the command line checks before a verb runs: the files it is to
// write (never one of its inputs, named for their type) and the values of
// its options. A refusal is one line on the error stream that names the
// argument and what was expected; nothing has been written then.
#pragma once

#include "platform/ConsoleHostUi.h"
#include "song/export/ExportFinish.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin::shell {

using platform::kMessagePrefix;

enum class OutputKind { wav, mix, track, png };

// The file a verb writes: a name without an extension gets the kind's
// (.wav, .mix, .trk, .png), as the save dialogs do; another extension, a folder,
// or a file that is one of inputs (however named: links and other paths
// to it count) is refused. Returns the path to write.
std::optional<std::string> CheckOutput(const std::string& path, OutputKind kind,
                                       const std::vector<std::string>& inputs, std::ostream& err);

// The sound file an export writes. With a format, a name without an
// extension gets the format's and another extension than the format's is
// refused; without one, the extension names the format (.wav, .flac, .ogg,
// .aif, .aiff), a name without one gets .wav and another extension is
// refused. Inputs and folders are refused as by CheckOutput.
struct CExportOutput {
  std::string path;
  song::ExportFormat format = song::ExportFormat::wav;
};
std::optional<CExportOutput> CheckExportOutput(const std::string& path,
                                               std::optional<song::ExportFormat> format,
                                               const std::vector<std::string>& inputs, std::ostream& err);

// A file a verb reads: a folder is refused as one.
bool CheckInput(const std::string& path, std::ostream& err);

// The shape of one command line: the verb, the arguments it needs and may
// take in order (forms such as "MIX" or "OUT.wav", for the messages), and
// its options, each with the forms of the values after it (none for a
// switch). An argument that starts with "--" is an option; any other is the
// next of the verb's own arguments, wherever it stands.
struct COptionForm {
  std::string_view name;
  std::vector<std::string_view> values;
  // Whether it may be given more than once.
  bool repeats = false;
};
struct CLineForm {
  // The verb ("--export"); empty for the window's line, whose own
  // arguments are not counted here.
  std::string_view verb;
  std::vector<std::string_view> needed;
  std::vector<std::string_view> optional;
  std::vector<COptionForm> options;
  // The refusal when a needed argument is missing.
  std::string_view wants;
};
struct CScannedLine {
  std::vector<std::string> arguments;
  // The options in the order given, with their values.
  std::vector<std::pair<std::string, std::vector<std::string>>> options;
  // The values of an option given once; null when it is not given.
  const std::vector<std::string>* Find(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
};
// Reads line[from...] by form. Refused, naming the argument: an option the
// verb does not take or an argument past the last it takes (the verb's
// forms listed), an option without its values or given twice (unless it
// repeats), and too few arguments (form.wants).
std::optional<CScannedLine> ScanLine(const CLineForm& form, const std::vector<std::string>& line, size_t from,
                                     std::ostream& err);

// Option values; each refusal names the option and the text it got.
// A number from low to high (inclusive).
std::optional<double> NumberArgument(const std::string& option, const std::string& text, double low,
                                     double high, std::ostream& err);
// A whole number from low to high.
std::optional<long> WholeArgument(const std::string& option, const std::string& text, long low,
                                  long high, const char* unit, std::ostream& err);
// A song key: A, Bb, B, C, Db, D, Eb, E, F, Gb, G, Ab (any case; the sharp
// spellings too) or 1-12 in that order, or None (0: no key).
std::optional<int> KeyArgument(const std::string& option, const std::string& text, std::ostream& err);

// After a verb failed: for each output whose folder cannot take a file,
// one line naming the file and the system's reason.
void ExplainWriteFailures(const std::vector<std::string>& outputs, std::ostream& err);

// One refusal line.
void Refuse(std::ostream& err, const std::string& text);

}  // namespace tavrin::shell
