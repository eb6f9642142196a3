/*
 * Turns tracks, sound files, settings records, mixes, songs and graphics archives into JSON text
 * on a stream the caller supplies. The functions that take a path open and check their input
 * before the first byte goes out, so a false result leaves the stream untouched; the track writer
 * gets a track already in memory. CJsonObject does the layout: its constructor writes the opening
 * brace, Key the commas and indentation, and its destructor the closing brace. C++ scopes
 * therefore shape the output, and an inner object must go out of scope before its parent gets
 * another member. Arrays are written by hand on the stream that Key returns, with the brackets and
 * commas supplied by the caller.
 */
#include "shell/cli/FileInfo.h"

#include "panel/GraphicsArchive.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "core/SoundFile.h"
#include "platform/HostUi.h"
#include "song/files/MixFile.h"
#include "song/files/MixOpening.h"
#include "song/settings/RecordFile.h"
#include "song/play/Song.h"
#include "song/settings/Performance.h"
#include "song/settings/Preferences.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace tavrin::shell {

namespace {

// Writes one JSON object's members with commas between them.
class CJsonObject {
 public:
  // The depth is the nesting level of the closing brace, at two spaces a level; members sit one
  // level deeper. The brace goes out at once, so the caller must already have written the key or
  // separator that comes before it.
  CJsonObject(std::ostream& stream, int depth) : out(stream), indent(depth) { out << "{"; }
  // Closing here means that an early end of scope also closes the object. Anything meant to follow
  // the object, such as the final line end, has to be written after the scope.
  ~CJsonObject() {
    out << "\n" << std::string(2 * indent, ' ') << "}";
  }
  // A copy would write a second closing brace when it is destroyed.
  CJsonObject(const CJsonObject&) = delete;
  CJsonObject& operator=(const CJsonObject&) = delete;

  // Leaves the stream just after the colon and returns it, so the caller must write exactly one
  // value before asking for the next key.
  std::ostream& Key(std::string_view key) {
    out << (first ? "\n" : ",\n") << std::string(2 * (indent + 1), ' ');
    first = false;
    String(out, key);
    out << ": ";
    return out;
  }
  // The parameter type makes flags come out as 0 or 1 and byte-sized fields as numbers; streamed
  // directly, a uint8_t would print as a character.
  void Number(std::string_view key, long long value) { Key(key) << value; }
  // JSON has no spelling for infinity or NaN, so these become null and the member stays present.
  void Real(std::string_view key, double value) {
    std::ostream& o = Key(key);
    if (!std::isfinite(value)) {
      o << "null";
      return;
    }
    // The shortest text that reads back as the same number.
    char text[40];
    // The output does not depend on the locale, so the decimal separator is a point. 120.0 gives
    // 120 and 0.5 gives 0.5; a float is widened to double first, so 0.1f would give
    // 0.10000000149011612. The longest double needs 24 characters, which fits the buffer.
    auto [end, error] = std::to_chars(text, text + sizeof(text), value);
    o << std::string_view(text, error == std::errc() ? static_cast<size_t>(end - text) : 0);
  }
  void Text(std::string_view key, std::string_view value) { String(Key(key), value); }
  // The depth to pass to an object nested directly under a key, so that its closing brace lines up
  // with this object's members. Elements of an array under a key go one deeper, at Depth() + 1.
  int Depth() const { return indent + 1; }

  // Writes a quoted JSON string from bytes in any encoding. The loop header has no increment
  // because a step covers either one byte or a whole UTF-8 sequence.
  static void String(std::ostream& o, std::string_view value) {
    o << '"';
    for (size_t i = 0; i < value.size();) {
      const char c = value[i];
      // Plain char may be signed, in which case bytes from 0x80 up would compare as negative and
      // pass for control characters.
      auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        o << '\\' << c;
      } else if (const size_t length = Utf8Length(value.substr(i)); length > 1) {
        // A name in UTF-8 (as this system's paths are) stays as it is.
        o << value.substr(i, length);
        // The whole sequence has been copied, so the single-byte advance at the end of the loop
        // must be skipped.
        i += length;
        continue;
      } else if (u < 0x20 || u >= 0x7F) {
        // Any other byte (a control, or a name from a system with another
        // character set) is the code point of its own value.
        char escaped[8];
        std::snprintf(escaped, sizeof(escaped), "\\u%04x", u);
        o << escaped;
      } else {
        o << c;
      }
      ++i;
    }
    o << '"';
  }

  // The bytes of the well-formed UTF-8 sequence of two to four bytes that
  // text starts with (no overlong form, surrogate or code point above
  // U+10FFFF); 0 when it starts with none.
  static size_t Utf8Length(std::string_view text) {
    // Byte 0 is read without a size check, so text must not be empty; String calls this only while
    // bytes remain.
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // Below 0xA0 the sequence would be overlong: E0 80 80 would spell code point 0 in three
      // bytes.
      if (lead == 0xE0) low = 0xA0;
      // ED A0 80 would be U+D800, the first surrogate, so the second byte stops at 0x9F.
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // F0 80 80 80 would be overlong; F0 90 80 80 is U+10000, the first code point that needs
      // four bytes.
      if (lead == 0xF0) low = 0x90;
      // F4 8F BF BF is U+10FFFF, the last code point.
      if (lead == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    // Must come before the continuation bytes are read. A sequence cut off at the end of the text
    // counts as none, and String then escapes its bytes one by one.
    if (text.size() < length) return 0;
    // The first continuation byte has the lead's own range, the others the
    // plain one.
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t at = 2; at < length; ++at) {
      if (byte(at) < 0x80 || byte(at) > 0xBF) return 0;
    }
    return length;
  }

 private:
  std::ostream& out;
  // Counted in levels, not in spaces.
  int indent;
  bool first = true;
};

// Starts the next element of a JSON array at `depth`, after a comma unless
// it is the first.
void NextItem(std::ostream& list, bool& first, int depth) {
  // The flag belongs to the caller, one for each array, and starts as true. It allows skipped
  // elements, where a comma chosen by index would leave a stray one.
  list << (first ? "\n" : ",\n") << std::string(2 * depth, ' ');
  first = false;
}

// Stops at the first zero byte or at the array's size, so a name that fills its array without a
// terminator is not read past the end.
std::string FixedText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Writes the events on one line as [time, byte, byte, byte]. Reading moves the sequence's own
// position, which is why the parameter is not const; a sequence that does not rewind gives an
// empty array.
void WriteEvents(std::ostream& out, midi::CMemMidiFile& sequence) {
  out << "[";
  bool first = true;
  if (sequence.Rewind() == 0) {
    int32_t time = 0;
    uint8_t message[3];
    while (sequence.ReadEvent(&time, message) == 0) {
      // The braces convert the bytes to int, since a uint8_t would be streamed as a character.
      out << (first ? "" : ", ") << "[" << time << ", " << int{message[0]} << ", " << int{message[1]}
          << ", " << int{message[2]} << "]";
      first = false;
    }
  }
  out << "]";
}

// Writes the members both kinds of track share into an object the caller has opened, so that the
// direction track can add its own members to the same object.
void WriteTrackMembers(CJsonObject& object, tracks::CTrack& track) {
  object.Number("midiChan", track.midiChan);
  object.Number("loopEnabled", track.loopEnabled);
  object.Number("loopTicks", track.loopTicks);
  object.Number("forceChannel", track.forceChannel);
  object.Number("velocityOffset", track.velocityOffset);
  object.Number("ignoreNoteOff", track.ignoreNoteOff);
  object.Number("longRelease", track.longRelease);
  object.Number("ticksPerBeat", track.sequence.GetTicksPerBeat());
  object.Number("sequenceCapacity", track.sequence.Capacity());
  WriteEvents(object.Key("events"), track.sequence);
}

void WriteSample(std::ostream& out, const core::CSample& sample, int depth) {
  CJsonObject object(out, depth);
  // The names are fixed-size arrays inside the sample, so sizeof gives their full capacity and not
  // the length of the text.
  object.Text("name", FixedText(sample.name, sizeof(sample.name)));
  object.Text("sourcePath", FixedText(sample.sourcePath, sizeof(sample.sourcePath)));
  object.Number("channel", sample.channel);
  object.Number("lowKey", sample.lowKey);
  object.Number("highKey", sample.highKey);
  object.Number("rootKey", sample.rootKey);
  object.Number("keyTrack", sample.keyTrack);
  object.Number("fineTune", sample.fineTune);
  object.Number("panSetting", sample.panSetting);
  object.Number("baseRate", sample.baseRate);
  object.Number("sharedIndex", sample.sharedIndex);
  object.Number("storedByte1", sample.storedByte1);
  object.Number("storedByte2", sample.storedByte2);
  object.Number("storedByte3", sample.storedByte3);
  object.Number("storedWord4", sample.storedWord4);
  object.Number("storedWord5", sample.storedWord5);
  object.Number("storedWord6", sample.storedWord6);
  // These three come from the sample's stored header, read at fixed offsets, not from fields of
  // their own.
  object.Number("rate", sample.HeaderU32(core::CSample::kRateOffset));
  object.Number("bits", sample.HeaderU32(core::CSample::kBitsOffset));
  object.Number("channels", sample.HeaderU32(core::CSample::kChannelsOffset));
  object.Number("blockBytes", sample.BlockSize());
  object.Number("pcmLength", sample.PcmLength());
}

}  // namespace

void WriteTrackJson(tracks::CTrk& track, std::ostream& out) {
  {
    // The extra scope ends the object, and so writes its closing brace, before the line end below.
    CJsonObject object(out, 0);
    object.Text("kind", "track");
    object.Number("version", track.version);
    object.Number("memorySize", track.memorySize);
    object.Number("key", track.key);
    object.Real("tempo", track.tempo);
    object.Number("sampleRate", track.sampleRate);
    object.Number("bitsPerSample", track.bitsPerSample);
    object.Number("volume", track.volume);
    object.Number("pan", track.pan);
    object.Number("pitch", track.pitch);
    object.Number("swing", track.swing);
    object.Number("timeShift", track.timeShift);
    object.Number("convertedFlag", track.convertedFlag);
    {
      // The surrounding block closes this object before the next key is written on the outer one.
      CJsonObject adaptation(object.Key("adaptation"), object.Depth());
      adaptation.Number("autoPitch", track.autoPitch);
      adaptation.Number("autoTimeScale", track.autoTimeScale);
      adaptation.Number("compensateKeyShift", track.compensateKeyShift);
      adaptation.Number("matchKey", track.matchKey);
      adaptation.Real("targetKey", track.targetKey);
      adaptation.Real("keyCompensation", track.keyCompensation);
      adaptation.Real("pitchRatio", track.pitchRatio);
      adaptation.Real("timeRatio", track.timeRatio);
    }
    // An absent track leaves its member out altogether; no null is written.
    if (track.track != nullptr) {
      CJsonObject main(object.Key("track"), object.Depth());
      WriteTrackMembers(main, *track.track);
    }
    if (track.directionTrack != nullptr) {
      tracks::CDirectionTrack& direction = *track.directionTrack;
      CJsonObject settings(object.Key("directionTrack"), object.Depth());
      WriteTrackMembers(settings, direction);
      settings.Text("userName", direction.userName);
      settings.Number("slotIndex", direction.slotIndex);
      settings.Number("directionMode", direction.directionMode);
      settings.Number("directionWord3", direction.directionWord3);
      settings.Number("directionWord5", direction.directionWord5);
      settings.Number("trackMode", direction.trackMode);
      settings.Number("followDelay", direction.followDelay);
      settings.Number("quantizeTicks", direction.quantizeTicks);
      settings.Number("chordDelay", direction.chordDelay);
      settings.Number("sequenceSilence", direction.sequenceSilence);
      std::ostream& cancel = settings.Key("cancelDirections");
      cancel << "[";
      for (int i = 0; i < tracks::kCancelEntries; ++i) {
        cancel << (i == 0 ? "" : ", ") << direction.cancelDirections[i];
      }
      cancel << "]";
    }
    std::ostream& list = object.Key("samples");
    list << "[";
    bool first = true;
    for (const core::CSample* sample : track.samples) {
      // Empty places are dropped without a trace, so an element's position in the array need not
      // be its index in track.samples.
      if (sample == nullptr) continue;
      NextItem(list, first, object.Depth() + 1);
      WriteSample(list, *sample, object.Depth() + 1);
    }
    list << "]";
  }
  out << "\n";
}

bool WriteSoundJson(const std::string& path, std::ostream& out) {
  core::CSoundFile file = core::CSoundFile::OpenRead(path);
  if (file.Error() != core::kSoundOk) return false;
  core::SoundFormat format = file.Format();
  const uint64_t claimed = file.Frames();
  // The frames the file really holds: a header may claim more than a file
  // cut short has (the claim is kept beside them then).
  std::vector<int32_t> buffer(4096 * std::max<size_t>(format.channels, 1));
  // Reads the sound to its end and throws the data away; only the count matters, so the time taken
  // grows with the file's length. The buffer holds 4096 frames of one int32_t per channel, and is
  // sized for at least one channel.
  while (file.ReadFrames(buffer.data(), 4096) != 0) {
  }
  const uint64_t frames = file.FramesDone();
  {
    CJsonObject object(out, 0);
    object.Text("kind", "sound");
    object.Text("format", file.TypeName());
    object.Real("rate", format.rate);
    object.Number("channels", format.channels);
    object.Number("bytesPerSample", format.bytesPerSample);
    object.Number("frames", static_cast<long long>(frames));
    // With a header claiming 88200 frames at 44100 Hz over data for 44100, this gives frames
    // 44100, framesClaimed 88200 and a duration of 1 second. When the claim is not larger, the
    // member is absent.
    if (claimed > frames) object.Number("framesClaimed", static_cast<long long>(claimed));
    object.Real("duration", format.rate > 0 ? static_cast<double>(frames) / format.rate : 0.0);
  }
  out << "\n";
  return true;
}

namespace {

// Reads a one-record file; says the record's corrupt-file text when it
// does not read.
template <class Record>
bool ReadRecord(const std::string& path, Record& record, std::string_view corruptText) {
  // The record's own Serialize does the reading, on the archive ReadRecordFile hands to the
  // callback. Any result other than read counts as corrupt, whatever the cause.
  if (song::ReadRecordFile(path, [&](core::CArchive& archive) { record.Serialize(archive); }) ==
      song::RecordRead::read) {
    return true;
  }
  platform::Host().ShowMessage(std::string(corruptText));
  return false;
}

}  // namespace

bool WritePerformanceJson(const std::string& path, std::ostream& out) {
  song::CPerformance record;
  if (!ReadRecord(path, record, song::kPerformanceCorruptText)) return false;
  {
    CJsonObject object(out, 0);
    object.Text("kind", "performance");
    object.Number("version", record.version);
    object.Number("fill", record.Fill);
    object.Number("normal", record.Normal);
    object.Number("maximum", record.Maximum);
    object.Number("maxVoices", record.maxVoices);
    object.Number("barBeatPulse", record.barBeatPulse);
    object.Number("ledMeters", record.ledMeters);
    object.Number("turntableLights", record.turntableLights);
    object.Number("panelGraphics", record.panelGraphics);
    object.Number("fastPanelUpdates", record.fastPanelUpdates);
    object.Number("mixOnGraphicDisplay", record.mixOnGraphicDisplay);
    object.Number("panelOnPlayback", record.panelOnPlayback);
    object.Number("useMmx", record.useMmx);
    object.Number("highSampleRate", record.highSampleRate);
    object.Number("useVideoRam", record.useVideoRam);
    object.Number("lockAllGraphics", record.lockAllGraphics);
    object.Real("recordingGain", record.recordingGain);
    object.Real("recordingSilence", record.recordingSilence);
    object.Number("preloadGraphics", record.preloadGraphics);
  }
  out << "\n";
  return true;
}

bool WritePreferencesJson(const std::string& path, std::ostream& out) {
  song::CPreferences record("");
  if (!ReadRecord(path, record, song::kPreferencesCorruptText)) return false;
  {
    CJsonObject object(out, 0);
    object.Text("kind", "preferences");
    object.Number("version", record.version);
    object.Number("fadeOutStop", record.fadeOutStop);
    object.Number("muteOnStop", record.muteOnStop);
    object.Number("downbeatStop", record.downbeatStop);
    object.Number("fadeOutBeats", record.fadeOutBeats);
    object.Number("fadeOutTicks", record.fadeOutTicks);
    object.Number("reserved7", record.reserved7);
    object.Number("trackNameBubbles", record.trackNameBubbles);
    object.Number("reserved9", record.reserved9);
    object.Number("autoPanning", record.autoPanning);
    object.Number("reserved11", record.reserved11);
    object.Number("helpBubbles", record.helpBubbles);
    std::ostream& list = object.Key("directories");
    list << "[";
    for (size_t i = 0; i < record.directories.size(); ++i) {
      // No directory is skipped, so the index alone decides the comma; the layout is the same as
      // NextItem's.
      list << (i == 0 ? "\n" : ",\n") << std::string(2 * (object.Depth() + 1), ' ');
      CJsonObject entry(list, object.Depth() + 1);
      entry.Text("path", record.directories[i].path);
      entry.Number("pan", record.directories[i].pan);
    }
    list << "]";
    object.Number("copyMode", record.copyMode);
    object.Text("performanceFile", record.performanceFile);
  }
  out << "\n";
  return true;
}

bool WriteMixJson(const std::string& path, std::ostream& out) {
  // Declared before the image, which is constructed from it, so that it is also destroyed after
  // it.
  song::CPreferences base("");
  song::CMixImage image(base);
  if (!image.ReadFile(path)) return false;
  {
    CJsonObject object(out, 0);
    object.Text("kind", "mix");
    object.Number("version", image.version);
    object.Text("mixName", image.mixName);
    object.Text("extraName", image.extraName);
    object.Real("tempo", image.tempo);
    object.Number("songKey", image.songKey);
    object.Number("beatsPerBar", image.beatsPerBar);
    object.Number("loopBars", image.loopBars);
    object.Number("sixteenBit", image.sixteenBit);
    object.Real("trackGainStep", image.trackGainStep);
    object.Text("mixDirectory", image.mixDirectory);
    object.Number("tracksRelative", image.tracksRelative);
    {
      CJsonObject basic(object.Key("basicTrack"), object.Depth());
      basic.Text("fileName", image.basicFileName);
      basic.Text("path", image.basicPath);
    }
    std::ostream& list = object.Key("slots");
    list << "[";
    bool first = true;
    for (size_t s = 0; s < image.entries.size(); ++s) {
      const song::CMixSlotEntry& entry = image.entries[s];
      // A slot counts as empty only when both names are. Because empty slots are left out, each
      // element carries its index: with entries 0 and 3 in use, the array has two elements,
      // numbered 0 and 3.
      if (entry.path.empty() && entry.fileName.empty()) continue;
      NextItem(list, first, object.Depth() + 1);
      CJsonObject slot(list, object.Depth() + 1);
      slot.Number("slot", static_cast<long long>(s));
      slot.Text("fileName", entry.fileName);
      slot.Text("path", entry.path);
      slot.Number("volume", entry.volume);
      slot.Number("pan", entry.pan);
      slot.Number("pitch", entry.pitch);
      slot.Number("swing", entry.swing);
      slot.Number("timeShift", entry.timeShift);
      slot.Number("longRelease", entry.longRelease);
      slot.Number("loopTicks", entry.loopTicks);
      slot.Number("autoPitch", entry.autoPitch);
      slot.Number("autoTimeScale", entry.autoTimeScale);
      slot.Real("pitchRatio", entry.pitchRatio);
      slot.Real("timeRatio", entry.timeRatio);
    }
    list << "]";
    {
      song::CSessionList& performance = *image.performance;
      CJsonObject recorded(object.Key("performance"), object.Depth());
      recorded.Number("events", static_cast<long long>(performance.EventCount()));
      recorded.Number("noPerformance", performance.noPerformance);
      recorded.Number("endTime", performance.EndTime());
      // An empty performance is given as 0 without asking for its length. Otherwise the length in
      // seconds is worked out at the mix's stored tempo.
      recorded.Number("durationSeconds",
                      performance.EventCount() == 0 ? 0 : performance.DurationSeconds(image.tempo));
    }
    {
      CJsonObject ending(object.Key("ending"), object.Depth());
      ending.Number("fadeOutStop", image.preferences.fadeOutStop);
      ending.Number("fadeOutTicks", image.preferences.fadeOutTicks);
      ending.Number("downbeatStop", image.preferences.downbeatStop);
      ending.Number("muteOnStop", image.preferences.muteOnStop);
    }
  }
  out << "\n";
  return true;
}

bool WriteSongJson(const std::string& path, std::ostream& out) {
  song::CPreferences preferences("");
  song::CMixSession session(preferences);
  // Set before the load, as the headless studio does at its start: a listing needs no panel
  // pictures.
  session.graphicsLoaded = true;
  // 1 is the one result taken as success, and the song is dereferenced only after it.
  if (session.LoadSongFile(path) != 1) return false;
  song::CSong& song = *session.Song();
  {
    CJsonObject object(out, 0);
    object.Text("kind", "song");
    object.Text("mixName", song.MixName());
    object.Real("tempo", song.Tempo());
    object.Number("songKey", song.SongKey());
    object.Number("beatsPerBar", song.Settings().beatsPerBar);
    object.Number("loopBars", song.Settings().loopBars);
    object.Text("basicTrack", song.SlotTrack(song::kBasicTrack).name);
    std::ostream& list = object.Key("slots");
    list << "[";
    bool first = true;
    for (int s = 0; s < song::kSlotCount; ++s) {
      if (song.IsPlaceholder(s)) continue;
      tracks::CTrk& track = song.SlotTrack(s);
      NextItem(list, first, object.Depth() + 1);
      CJsonObject slot(list, object.Depth() + 1);
      slot.Number("slot", s);
      slot.Text("name", track.name);
      long long samples = 0;
      // Counts the places that hold a sample, not the size of the container.
      for (const core::CSample* sample : track.samples) samples += sample != nullptr ? 1 : 0;
      slot.Number("samples", samples);
      slot.Number("directionMode", track.DirectionMode());
      slot.Number("directionBytes", track.directionTrack->sequence.UsedLength());
      slot.Number("trackBytes", track.track->sequence.UsedLength());
    }
    list << "]";
  }
  out << "\n";
  return true;
}

bool WriteGraphicsJson(const std::string& path, std::ostream& out) {
  panel::CGraphicsArchive archive;
  // The directory is read only once the archive has opened; a failure of either ends the call
  // before any output.
  if (!archive.OpenArchive(path) || !archive.ReadDirectory()) return false;
  {
    CJsonObject object(out, 0);
    object.Text("kind", "graphics");
    const auto& header = archive.HeaderBytes();
    // Four bytes from offset 4 of the header, taken by length because no terminator is assumed.
    // Bytes that are not printable come out escaped.
    object.Text("magic", std::string(reinterpret_cast<const char*>(header.data() + 4), 4));
    object.Number("tableOffset", archive.TableOffset());
    object.Number("entryCount", archive.EntryCount());
    std::ostream& list = object.Key("entries");
    list << "[";
    bool first = true;
    // Entries are numbered from 1, so the count itself is the last valid number: an archive of
    // three has entries 1, 2 and 3.
    for (int k = 1; k <= static_cast<int>(archive.EntryCount()); ++k) {
      NextItem(list, first, object.Depth() + 1);
      CJsonObject entry(list, object.Depth() + 1);
      entry.Number("number", k);
      entry.Text("name", archive.EntryName(k));
      entry.Number("x", archive.EntryPosition(k).x);
      entry.Number("y", archive.EntryPosition(k).y);
      entry.Number("size", archive.EntrySize(k));
      panel::EntryBitmap bitmap;
      const uint8_t* data = archive.EntryData(k);
      if (data != nullptr && panel::ReadEntryBitmap(data, archive.EntrySize(k), bitmap)) {
        entry.Number("width", bitmap.width);
        entry.Number("height", bitmap.height);
        entry.Number("depth", bitmap.bitsPerPixel);
      } else {
        // The three keys stay present, so entries have the same members whether or not their
        // bitmap reads.
        entry.Key("width") << "null";
        entry.Key("height") << "null";
        entry.Key("depth") << "null";
      }
      // Runs on both branches, after the last use of data; the pointer must not be used beyond
      // this call.
      archive.ReleaseEntryData(k);
    }
    list << "]";
  }
  out << "\n";
  return true;
}

}  // namespace tavrin::shell
