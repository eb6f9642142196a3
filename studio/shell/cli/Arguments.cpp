/*
 * Splits a command line into plain arguments and options by a form the caller supplies, and checks
 * the strings found there: output and input paths, numbers and musical keys. The scan keeps option
 * values as text; turning one into a number or key is a separate call, which also gets the
 * option's name for its message. A check that fails writes one line through Refuse to the given
 * stream and returns nullopt or false, so the caller only has to stop. The output checks share one
 * routine and differ in the extensions they allow.
 */
#include "shell/cli/Arguments.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace tavrin::shell {

namespace {

// Works on its own copy of the text. The unsigned char parameter matters: std::tolower is
// undefined for negative values, which a plain char may hold for bytes above 127.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The extension is lower case with its dot, because it is compared with a lowered path extension.
// The description carries its article, since it is set into the middle of a sentence.
struct KindName {
  const char* extension;
  const char* what;
};

KindName Describe(OutputKind kind) {
  switch (kind) {
    case OutputKind::wav: return {".wav", "a WAV file"};
    case OutputKind::mix: return {".mix", "a mix"};
    case OutputKind::track: return {".trk", "a track"};
    case OutputKind::png: return {".png", "a PNG picture"};
  }
  return {"", ""};
}

// Without a precision, std::to_chars writes the fewest digits that read back as the same double,
// so a limit of 0.1 prints as 0.1 and not 0.100000. The 32 characters hold any double in this
// form.
std::string Shortest(double value) {
  std::array<char, 32> text{};
  auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? std::string(text.data(), end) : std::string();
}

}  // namespace

void Refuse(std::ostream& err, const std::string& text) { err << kMessagePrefix << text << "\n"; }

namespace {

// An output named `given` of which `what` is written: a name without an
// extension gets `extensions[0]`; an extension not among them is refused.
std::optional<std::string> CheckNamedOutput(const std::string& given, const std::string& what,
                                            const std::vector<std::string>& extensions,
                                            const std::vector<std::string>& inputs, std::ostream& err) {
  std::error_code error;
  // The error_code overload keeps a path that can't be examined from throwing; it then counts as
  // not a folder.
  if (given.empty() || given.back() == '/' || std::filesystem::is_directory(given, error)) {
    Refuse(err, "\"" + given + "\" is a folder; " + what + " is written, so name a file ending in " +
                    extensions[0]);
    return std::nullopt;
  }
  std::string path = given;
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  // Only a name with no extension at all is completed: "take" becomes "take.wav" when .wav comes
  // first, while "take.2" has the extension ".2" and is refused below.
  if (extension.empty()) path += extensions[0];
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    // Both spellings are tried, the name as typed and the name as completed, so "take" is also
    // caught when the input is "take.wav". The comparison asks whether both are the same file on
    // disk, which sees through links and relative paths. An output that doesn't exist yet is never
    // equivalent to an input.
    for (const std::string& candidate : {given, path}) {
      std::error_code same;
      if (std::filesystem::equivalent(candidate, input, same) && !same) {
        Refuse(err, "\"" + candidate + "\" is the input \"" + input +
                        "\" itself; writing it would destroy it, so nothing was written");
        return std::nullopt;
      }
    }
  }
  // The comparison uses the lowered extension, so "TAKE.WAV" passes and keeps its capitals in the
  // returned path.
  if (!extension.empty() && std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
    std::string wanted;
    for (size_t i = 0; i < extensions.size(); ++i) {
      // Joins as ".wav, .flac, .ogg, .aif or .aiff"; two entries give just "x or y".
      if (i > 0) wanted += i + 1 == extensions.size() ? " or " : ", ";
      wanted += extensions[i];
    }
    Refuse(err, "\"" + given + "\": " + what + " is written here, so its name must end in " + wanted +
                    ", not " + std::filesystem::path(path).extension().string());
    return std::nullopt;
  }
  // The first folder test saw the name as typed. Completing it may have led to a folder after all,
  // such as one called "take.wav".
  if (std::filesystem::is_directory(path, error)) {
    Refuse(err, "\"" + path + "\" is a folder; " + what + " is written, so name a file");
    return std::nullopt;
  }
  return path;
}

}  // namespace

std::optional<std::string> CheckOutput(const std::string& given, OutputKind kind,
                                       const std::vector<std::string>& inputs, std::ostream& err) {
  const KindName name = Describe(kind);
  return CheckNamedOutput(given, name.what, {name.extension}, inputs, err);
}

std::optional<CExportOutput> CheckExportOutput(const std::string& given,
                                               std::optional<song::ExportFormat> format,
                                               const std::vector<std::string>& inputs, std::ostream& err) {
  using song::ExportFormat;
  std::string what = "a sound file";
  // The order counts: the first entry is the one appended to a name without an extension, here
  // .wav.
  std::vector<std::string> extensions = {".wav", ".flac", ".ogg", ".aif", ".aiff"};
  if (format) {
    what = "a" + std::string(*format == ExportFormat::aiff ? "n " : " ") +
           std::string(song::ExportFormatTitle(*format)) + " file (--format " +
           std::string(song::ExportFormatName(*format)) + ")";
    // A given format narrows the list to its own extension, so a name that contradicts it is
    // refused. For AIFF, .aif is accepted too but comes second and is never the one appended.
    extensions = {std::string(song::ExportFormatExtension(*format))};
    if (*format == ExportFormat::aiff) extensions.push_back(".aif");
  }
  std::optional<std::string> path = CheckNamedOutput(given, what, extensions, inputs, err);
  if (!path) return std::nullopt;
  CExportOutput output;
  output.path = *path;
  // A given format wins; otherwise the completed path decides, with WAV as the fallback.
  output.format = format ? *format : song::ExportFormatOfPath(*path).value_or(ExportFormat::wav);
  return output;
}

// Returns the values of the first occurrence, so later ones of a repeating option must be read
// from the options themselves. An option that takes no values yields an empty list, which differs
// from nullptr for one not given. The pointer is into this object.
const std::vector<std::string>* CScannedLine::Find(std::string_view name) const {
  for (const auto& [option, values] : options) {
    if (option == name) return &values;
  }
  return nullptr;
}

namespace {

std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// The refusal of an argument the line's form has no place for.
std::string NotTaken(const CLineForm& form, const std::string& argument) {
  if (form.verb.empty()) return "unknown verb or argument \"" + argument + "\"";
  std::vector<std::string> taken(form.optional.begin(), form.optional.end());
  for (const COptionForm& option : form.options) {
    std::string text(option.name);
    for (std::string_view value : option.values) text += " " + std::string(value);
    taken.push_back(text);
  }
  std::string what = Listed(taken);
  // With no optional arguments or options to list, the message names the needed arguments instead,
  // as in "takes only A and B".
  if (taken.empty()) {
    std::vector<std::string> needed(form.needed.begin(), form.needed.end());
    what = needed.empty() ? "nothing" : "only " + Listed(needed);
  }
  return std::string(form.verb) + " takes " + what + ", not \"" + argument + "\"";
}

}  // namespace

std::optional<CScannedLine> ScanLine(const CLineForm& form, const std::vector<std::string>& line, size_t from,
                                     std::ostream& err) {
  CScannedLine scanned;
  // Without a verb the limit is the whole line's length, which the count can't reach before the
  // line ends, so plain arguments are all collected.
  const size_t most = form.verb.empty() ? line.size() : form.needed.size() + form.optional.size();
  for (size_t i = from; i < line.size(); ++i) {
    const std::string& argument = line[i];
    // Only two dashes mark an option; "-3" or "-" counts as a plain argument.
    if (!argument.starts_with("--")) {
      if (scanned.arguments.size() == most) {
        Refuse(err, NotTaken(form, argument));
        return std::nullopt;
      }
      scanned.arguments.push_back(argument);
      continue;
    }
    const auto option = std::find_if(form.options.begin(), form.options.end(),
                                     [&](const COptionForm& known) { return known.name == argument; });
    if (option == form.options.end()) {
      Refuse(err, NotTaken(form, argument));
      return std::nullopt;
    }
    if (!option->repeats && scanned.Has(argument)) {
      Refuse(err, argument + " is given twice");
      return std::nullopt;
    }
    std::vector<std::string> values;
    for (size_t v = 0; v < option->values.size(); ++v) {
      // An option where its value should be means the value is missing.
      if (i + 1 >= line.size() || line[i + 1].starts_with("--")) {
        std::string forms;
        for (std::string_view value : option->values) forms += " " + std::string(value);
        Refuse(err, argument + (option->values.size() == 1 ? " wants a value: " : " wants " +
                    std::to_string(option->values.size()) + " values: ") + argument + forms);
        return std::nullopt;
      }
      // Advancing the outer index here consumes the value, so the outer loop doesn't take it for
      // an argument.
      values.push_back(line[++i]);
    }
    scanned.options.emplace_back(argument, std::move(values));
  }
  // Checked only after the whole line is read, because options may stand before, between or after
  // the arguments.
  if (scanned.arguments.size() < form.needed.size()) {
    Refuse(err, std::string(form.wants));
    return std::nullopt;
  }
  return scanned;
}

void ExplainWriteFailures(const std::vector<std::string>& outputs, std::ostream& err) {
  for (const std::string& output : outputs) {
    if (output.empty()) continue;
    std::filesystem::path folder = std::filesystem::path(output).parent_path();
    if (folder.empty()) folder = ".";
    // A file of the probe's own, made exclusively and removed at once.
    std::string pattern = (folder / ".write-check-XXXXXX").string();
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
      ::close(fd);
      ::unlink(name.data());
      continue;
    }
    Refuse(err, "cannot write \"" + output + "\": " + std::strerror(errno));
  }
}

// Refuses folders only; a path that doesn't exist passes.
bool CheckInput(const std::string& path, std::ostream& err) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    Refuse(err, "\"" + path + "\" is a folder, not a file");
    return false;
  }
  return true;
}

std::optional<double> NumberArgument(const std::string& option, const std::string& text, double low,
                                     double high, std::ostream& err) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be used up, so "3dB" is refused, as is an empty text. from_chars accepts
  // "inf" and "nan", hence the finite test: a NaN would pass the range test below, where both
  // comparisons are false.
  if (error != std::errc() || stop != end || !std::isfinite(value)) {
    Refuse(err, option + " wants a number from " + Shortest(low) + " to " + Shortest(high) + ", got \"" +
                    text + "\"");
    return std::nullopt;
  }
  if (value < low || value > high) {
    Refuse(err, option + " is " + text + ", out of its range " + Shortest(low) + " to " + Shortest(high));
    return std::nullopt;
  }
  return value;
}

std::optional<long> WholeArgument(const std::string& option, const std::string& text, long low,
                                  long high, const char* unit, std::ostream& err) {
  long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // An overflowing number is still a whole number, so it goes on to the range message; "1.5" stops
  // at the point and is refused here.
  if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range) || text.empty()) {
    Refuse(err, option + " wants a whole number of " + unit + ", got \"" + text + "\"");
    return std::nullopt;
  }
  // On overflow from_chars leaves value at 0, which may lie within the range, so the error itself
  // has to be tested. The message quotes the text for the same reason.
  if (error == std::errc::result_out_of_range || value < low || value > high) {
    Refuse(err, option + " is " + text + ", out of its range " + std::to_string(low) + " to " +
                    std::to_string(high) + " " + unit);
    return std::nullopt;
  }
  return value;
}

std::optional<int> KeyArgument(const std::string& option, const std::string& text, std::ostream& err) {
  // By number: 0 None, 1 A, 2 Bb ... 12 Ab.
  static constexpr std::array<const char*, 13> kFlats = {"none", "a", "bb", "b", "c", "db", "d",
                                                         "eb", "e", "f", "gb", "g", "ab"};
  static constexpr std::array<const char*, 13> kSharps = {"", "", "a#", "", "", "c#", "",
                                                          "d#", "", "", "f#", "", "g#"};
  const std::string lower = Lower(text);
  for (int key = 0; key < 13; ++key) {
    // The index is the key's number, so "Bb" and "A#" both give 2. Blank entries in the sharps
    // mark keys without a second spelling; skipping them keeps an empty text from matching key 0.
    if (lower == kFlats[key] || (kSharps[key][0] != '\0' && lower == kSharps[key])) return key;
  }
  int value = -1;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc() && stop == end && !text.empty()) {
    if (value >= 0 && value <= 12) return value;
    Refuse(err, option + " is " + text + ", out of its range 0 (None) to 12 (Ab)");
    return std::nullopt;
  }
  Refuse(err, option + " wants a key (A, Bb, B, C, Db, D, Eb, E, F, Gb, G, Ab or None) or its number 0-12, got \"" +
                  text + "\"");
  return std::nullopt;
}

}  // namespace tavrin::shell
