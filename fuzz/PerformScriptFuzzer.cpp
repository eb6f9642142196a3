// Feeds arbitrary text to the performance script reader, as --perform reads
// a script file.
//
// A script that does not read must say which line is wrong ("line N: ..."
// with N a line of the text). A script that reads holds only lines a
// performance can reach and apply: times that never go back and stay
// within the latest time, keys with a code and down or up, tempos of 1 to
// 999, pans, volumes and pitches of a track 1 to 16 inside their ranges.
// Written out again, one line each, it must read back to the same lines.

#include "FuzzSupport.h"
#include "shell/cli/PerformScript.h"
#include "song/play/PerformanceEvents.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

using tavrin::shell::CPerformScript;
using tavrin::shell::CScriptLine;

bool SameLine(const CScriptLine& a, const CScriptLine& b) {
  return a.time == b.time && a.kind == b.kind && a.code == b.code && a.keyState == b.keyState &&
         a.slot == b.slot && a.value == b.value;
}

void CheckLine(const CScriptLine& line) {
  Check(line.time <= tavrin::shell::kLatestScriptTime);
  switch (line.kind) {
    case CScriptLine::Kind::Key:
      Check(line.code >= 0 && line.code <= 127);
      Check(line.keyState == tavrin::song::kKeyDown || line.keyState == tavrin::song::kKeyUp);
      break;
    case CScriptLine::Kind::Tempo:
      Check(std::isfinite(line.value) && line.value >= 1.0 && line.value <= 999.0);
      break;
    case CScriptLine::Kind::Pan:
    case CScriptLine::Kind::Volume:
    case CScriptLine::Kind::Pitch: {
      const double low = line.kind == CScriptLine::Kind::Pitch ? -24 : 0;
      const double high = line.kind == CScriptLine::Kind::Pan ? 127 : line.kind == CScriptLine::Kind::Volume ? 100 : 24;
      Check(line.slot >= 0 && line.slot < 16);
      Check(line.value >= low && line.value <= high && line.value == std::trunc(line.value));
      break;
    }
  }
}

// The line as the script language writes it; a key by its code.
std::string Written(const CScriptLine& line) {
  char text[96];
  switch (line.kind) {
    case CScriptLine::Kind::Key:
      std::snprintf(text, sizeof text, "%u %d %s", line.time, line.code,
                    line.keyState == tavrin::song::kKeyDown ? "down" : "up");
      break;
    case CScriptLine::Kind::Tempo:
      std::snprintf(text, sizeof text, "%u tempo %.17g", line.time, line.value);
      break;
    default: {
      const char* what = line.kind == CScriptLine::Kind::Pan ? "pan" : line.kind == CScriptLine::Kind::Volume ? "volume" : "pitch";
      std::snprintf(text, sizeof text, "%u %s %d %.0f", line.time, what, line.slot + 1, line.value);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  std::string error;
  const std::optional<CPerformScript> script = tavrin::shell::ParsePerformScript(in, error);
  if (!script) {
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    unsigned long number = 0;
    Check(std::sscanf(error.c_str(), "line %lu: ", &number) == 1);
    Check(error.compare(0, 5, "line ") == 0 && error.find(": ") != std::string::npos);
    Check(number >= 1 && number <= lines);
    return 0;
  }
  uint32_t last = 0;
  std::string again;
  for (const CScriptLine& line : script->lines) {
    CheckLine(line);
    Check(line.time >= last);
    last = line.time;
    again += Written(line) + "\n";
  }
  std::istringstream back(again);
  const std::optional<CPerformScript> reread = tavrin::shell::ParsePerformScript(back, error);
  Check(reread.has_value());
  Check(reread->lines.size() == script->lines.size());
  for (size_t i = 0; i < script->lines.size(); ++i) Check(SameLine(reread->lines[i], script->lines[i]));
  return 0;
}
