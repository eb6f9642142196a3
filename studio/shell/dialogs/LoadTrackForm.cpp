/*
 * Lists track folders, reads a chosen file into a candidate track, lets its fitting be edited and
 * previewed, then installs it in a song slot or puts the slot back. The pointer working is the
 * track the fields describe: the slot's own, or the candidate owned by loaded. Open must come
 * first, since it sets working and records the slot values that Cancel restores. Selecting and
 * editing mostly set flags, from which Preview and Load decide whether the file must be read
 * again. A running preview is stopped before the track it plays is changed or dropped.
 */
#include "shell/dialogs/LoadTrackForm.h"

#include "core/Sample.h"
#include "platform/HostUi.h"
#include "platform/Paths.h"
#include "platform/ProgramHome.h"
#include "shell/dialogs/SettingsForms.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/Preferences.h"
#include "tracks/DirectionTrack.h"
#include "tracks/Trk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavrin::shell {

namespace {

// The index is the key number, in half steps up from A, with 0 for no key: 4 gives "C".
constexpr std::array<std::string_view, 13> kKeyNames = {
    "None", "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab"};

std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

std::string PrintedWhole(long value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%ld", value);
  return text;
}

// The number a field holds, or nothing when it holds none.
bool ReadNumber(const std::string& text, double& value) {
  // Reads the number at the start and ignores what follows, so "1.5x" gives 1.5. Text without a
  // number, infinities and NaN fail and leave value untouched, which lets callers preset a
  // fallback.
  const char* begin = text.c_str();
  char* end = nullptr;
  const double read = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(read)) return false;
  value = read;
  return true;
}

bool IsFolderEntry(const std::string& text) {
  return text.size() >= 2 && text.front() == '[' && text.back() == ']';
}

// An empty path becomes "/". Folders carry the slash because file paths are made by appending the
// entry's text, and folders are compared as strings.
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

// A key outside 0 to 12 gives an empty view instead of reading past the table.
std::string_view KeyName(int key) {
  return key >= 0 && key < static_cast<int>(kKeyNames.size()) ? kKeyNames[static_cast<size_t>(key)]
                                                              : std::string_view();
}

// The exponent is negated, so 2 half steps give 1 / (kSemitoneRatio * kSemitoneRatio) and 0 gives
// 1. HalfStepsOfPitchRatio has to keep the same sign.
double PitchRatioOfHalfSteps(double halfSteps) { return std::pow(tracks::kSemitoneRatio, -halfSteps); }

double HalfStepsOfPitchRatio(double ratio) {
  // A ratio of exactly 1 returns plain zero, because negating log(1) gives a negative zero that
  // could print as "-0.00". The negated comparison also catches NaN along with zero and negative
  // ratios.
  if (ratio == 1.0 || !(ratio > 0.0)) return 0.0;
  return -std::log(ratio) / std::log(tracks::kSemitoneRatio);
}

CLoadTrackForm::CLoadTrackForm(song::CSong& mixSong, int trackSlot, CLoadTrackSettings& settings,
                               song::CSynth& previewSynth, std::string programHome)
    : song(mixSong),
      slot(trackSlot),
      kept(settings),
      home(std::move(programHome)),
      synth(previewSynth),
      preview(previewSynth) {}

// A form that was never closed by Load or Cancel still gives the slot its old values back. The
// song must therefore outlive the form.
CLoadTrackForm::~CLoadTrackForm() {
  if (!closed) Cancel();
}

void CLoadTrackForm::Open() {
  working = &song.SlotTrack(slot);
  // With nothing loaded, edits go straight into the slot's own track, so its values are recorded
  // here for Cancel.
  slotTimeShift = working->TimeShift();
  if (working->directionTrack != nullptr) {
    slotLoopTicks = working->directionTrack->LoopTicks();
    slotLongRelease = working->directionTrack->longRelease;
  }
  const std::string tracksFolder = WithSlash(platform::TracksFolder(home));
  places = {{"Tracks folder", tracksFolder}, {"Program home", WithSlash(home)}, {"Root", "/"}};
  if (const char* user = std::getenv("HOME"); user != nullptr && *user != '\0') {
    places.insert(places.begin() + 1, CPlace{"Home folder", WithSlash(user)});
  }

  const std::string& own = working->loadedFromPath.empty() ? working->path : working->loadedFromPath;
  const std::string ownFolder = working->IsEmpty() ? std::string() : platform::PathFolder(own);
  bool listed = false;
  // The first folder that can be listed wins. The braces copy the strings, so List may overwrite
  // kept.folder while the loop runs.
  for (const std::string& candidate : {ownFolder, kept.folder, tracksFolder, WithSlash(home)}) {
    if (!candidate.empty() && List(candidate)) {
      listed = true;
      break;
    }
  }
  if (!listed) List("/");
  // The working track's own file is shown selected; otherwise the first
  // file (or entry) with a load pending.
  const std::string ownName = platform::PathFileName(own);
  // A pending load means the selected entry is not known to be what working holds, so Preview and
  // Load have to read it first.
  loadPending = true;
  for (size_t e = 0; e < entries.size(); ++e) {
    if (!working->IsEmpty() && platform::PathFolder(own) == folder && entries[e].text == ownName) {
      selection = static_cast<int>(e);
      loadPending = false;
    }
  }
  firstLoad = true;
  kept.expanded = false;
  fittingChanged = false;
  trackFieldsChanged = false;
  RefreshFitting();
  RefreshTrackFields();
}

// On failure nothing is changed, so the previous listing stays usable. On success the caller
// decides about loadPending, since the new selection may or may not be the working track.
bool CLoadTrackForm::List(const std::string& path) {
  const std::string shown = WithSlash(path);
  std::optional<std::vector<CMenuItem>> items = ListTrackFolder(shown);
  if (!items) return false;
  entries = std::move(*items);
  // Folders first, "[..]" at the top; each kind in the listing's order.
  std::stable_partition(entries.begin(), entries.end(),
                        [](const CMenuItem& item) { return IsFolderEntry(item.text); });
  // Runs second so the parent entry passes the other folders: from b, [x], [..] the first pass
  // makes [x], [..], b and this one [..], [x], b.
  std::stable_partition(entries.begin(), entries.end(),
                        [](const CMenuItem& item) { return item.text == "[..]"; });
  folder = shown;
  kept.folder = shown;
  // Prefers the first file, then the first entry, and -1 for an empty list.
  selection = entries.empty() ? -1 : 0;
  for (size_t e = 0; e < entries.size(); ++e) {
    if (!IsFolderEntry(entries[e].text)) {
      selection = static_cast<int>(e);
      break;
    }
  }
  return true;
}

void CLoadTrackForm::Select(int entry) {
  if (entry < 0 || entry >= static_cast<int>(entries.size())) return;
  selection = entry;
  // Set even when the same entry is picked again, so that picking it makes the next Preview or
  // Load read the file anew.
  loadPending = true;
}

void CLoadTrackForm::Activate(int entry) {
  Select(entry);
  if (selection != entry) return;
  // Looked up before LoadSelection, which replaces entries when the entry is a folder.
  const bool file = !IsFolderEntry(entries[static_cast<size_t>(entry)].text);
  if (LoadSelection() && file) Preview();
}

void CLoadTrackForm::ChoosePlace(size_t place) {
  if (place >= places.size()) return;
  StopPreview();
  if (!List(places[place].path)) {
    platform::Host().ShowMessage(kCantOpenFolderText);
    return;
  }
  loadPending = true;
}

void CLoadTrackForm::StopPreview() {
  // Without a running preview there is no map to put back, so callers can use this freely before
  // any change.
  if (!preview.Running()) return;
  preview.Stop();
  // The synth's map goes back to the song's samples: the previewed track
  // may be gone soon.
  synth.BuildNoteMap(song.SongSamples());
}

void CLoadTrackForm::Stop() { StopPreview(); }

void CLoadTrackForm::EditedFitting() {
  StopPreview();
  // Makes Load read the file again, because the fitting is applied while a track is being loaded.
  fittingChanged = true;
}

void CLoadTrackForm::EditedTrackFields() {
  StopPreview();
  trackFieldsChanged = true;
}

void CLoadTrackForm::ToggleAutoPitch() {
  StopPreview();
  kept.autoPitch = !kept.autoPitch;
  // Switching to automatic clears the manual value; switching back starts from that zero.
  if (kept.autoPitch) {
    kept.halfSteps = 0.0;
    halfStepsText = Printed("%3.2f", 0.0);
  }
  fittingChanged = true;
}

void CLoadTrackForm::ToggleAutoTimeScale() {
  StopPreview();
  kept.autoTimeScale = !kept.autoTimeScale;
  if (kept.autoTimeScale) {
    kept.timeRatio = 1.0;
    ratioText = Printed("%5.4f", 1.0);
  }
  fittingChanged = true;
}

bool CLoadTrackForm::LongRelease() const {
  return working != nullptr && working->directionTrack != nullptr &&
         working->directionTrack->longRelease != 0;
}

void CLoadTrackForm::ToggleLongRelease() {
  if (working == nullptr || working->directionTrack == nullptr) return;
  StopPreview();
  // Written directly into the working track, which may be the slot's own; Cancel then restores the
  // recorded flag.
  working->directionTrack->longRelease = working->directionTrack->longRelease != 0 ? 0 : 1;
  trackFieldsChanged = true;
}

void CLoadTrackForm::ToggleExpanded() {
  kept.expanded = !kept.expanded;
  // Folded settings make LoadSelection use default parameters, expanded ones make it use the
  // fields.
  firstLoad = !kept.expanded;
}

// Turns the field texts into numbers in kept, then rewrites the texts so they show what is used.
// Unreadable text keeps the last value: "abc" over a kept 2 goes back to "2.00". Values out of
// range are clamped.
void CLoadTrackForm::ReadFields() {
  double halfSteps = kept.halfSteps;
  if (kept.autoPitch) {
    halfSteps = 0.0;
  } else {
    ReadNumber(halfStepsText, halfSteps);
  }
  double ratio = kept.timeRatio;
  if (kept.autoTimeScale) {
    ratio = 1.0;
  } else {
    ReadNumber(ratioText, ratio);
  }
  kept.halfSteps = std::clamp(halfSteps, -kMaxHalfSteps, kMaxHalfSteps);
  kept.timeRatio = std::clamp(ratio, tracks::kMinStretch, tracks::kMaxStretch);
  halfStepsText = Printed("%3.2f", kept.halfSteps);
  ratioText = Printed("%5.4f", kept.timeRatio);
}

// One sample with PCM is enough. A true result also guarantees that working and its direction
// track are not null.
bool CLoadTrackForm::HasData() const {
  if (working == nullptr || working->IsEmpty() || working->directionTrack == nullptr) return false;
  return std::any_of(working->samples.begin(), working->samples.end(), [](const core::CSample* s) {
    return s != nullptr && s->GetPcmAddress() != nullptr;
  });
}

void CLoadTrackForm::RefreshFitting() {
  if (HasData()) {
    kept.halfSteps = HalfStepsOfPitchRatio(working->pitchRatio);
    kept.timeRatio = working->timeRatio > 0.0 ? working->timeRatio : 1.0;
    kept.autoPitch = working->autoPitch != 0;
    kept.autoTimeScale = working->autoTimeScale != 0;
  } else {
    // Without data the numbers are reset, but the two automatic flags stay as the user last had
    // them.
    kept.halfSteps = 0.0;
    kept.timeRatio = 1.0;
  }
  halfStepsText = Printed("%3.2f", kept.halfSteps);
  ratioText = Printed("%5.4f", kept.timeRatio);
}

void CLoadTrackForm::RefreshTrackFields() {
  if (!HasData()) return;
  // Pending edits flow from the fields to the track; otherwise the track fills the fields. This
  // keeps a typed loop length when the same file is reloaded with another fitting.
  if (trackFieldsChanged) {
    ApplyTrackFields();
    return;
  }
  // The field shows the shift with its sign reversed: a stored -120 reads as 120. ApplyTrackFields
  // reverses it again.
  timeShiftText = PrintedWhole(-static_cast<long>(working->TimeShift()));
  loopLengthText = PrintedWhole(static_cast<long>(working->LoopBeats()));
}

void CLoadTrackForm::ApplyTrackFields() {
  if (!HasData()) return;
  double shift = 0.0;
  if (ReadNumber(timeShiftText, shift)) {
    // The fraction is dropped and the clamp keeps the value inside int32_t: typing 12.9 stores
    // -12.
    shift = std::clamp(std::trunc(shift), -1.0e9, 1.0e9);
    working->SetTimeShift(static_cast<int32_t>(-shift));
  }
  double beats = 0.0;
  if (ReadNumber(loopLengthText, beats)) {
    // Clamped before the cast so it fits uint16_t: 0 becomes 1 and 70000 becomes 65535.
    working->SetLoopBeats(static_cast<uint16_t>(std::clamp(std::trunc(beats), 1.0, 65535.0)));
  }
  timeShiftText = PrintedWhole(-static_cast<long>(working->TimeShift()));
  loopLengthText = PrintedWhole(static_cast<long>(working->LoopBeats()));
}

// The working pointer may refer to the loaded track, so it is turned back to the slot's own track
// right after that one is handed over for destruction. Stop the preview before calling this.
void CLoadTrackForm::DropLoaded() {
  if (loaded != nullptr) song.DestroyTrack(std::move(loaded));
  working = &song.SlotTrack(slot);
}

bool CLoadTrackForm::LoadSelection() { return LoadSelectionAs(firstLoad); }

bool CLoadTrackForm::LoadSelectionAs(bool firstLoadMode) {
  StopPreview();
  if (selection < 0 || selection >= static_cast<int>(entries.size())) {
    platform::Host().ShowMessage(HasData() ? kUsingInMemoryText : kNoTrackToLoadText);
    return false;
  }
  // A copy, because List below replaces the entries.
  const std::string text = entries[static_cast<size_t>(selection)].text;
  if (IsFolderEntry(text)) {
    const CMenuChoice choice = ChooseMenuItem(folder, text);
    if (choice.kind == CMenuChoice::Kind::Refused) {
      platform::Host().ShowMessage(kCantChangeDrivesText);
    } else if (!List(choice.path)) {
      platform::Host().ShowMessage(kCantOpenFolderText);
    }
    // Opening a folder loads no track, so the result is false and the newly selected entry still
    // has to be read.
    loadPending = true;
    return false;
  }
  const std::string path = folder + text;

  // The key settings the working track has go with the dialog's fitting.
  tracks::TrackLoadParameters parameters;
  // Three cases: a first load applies default parameters, a later load with expanded settings
  // applies the dialog's, and a later load with folded settings passes apply as false.
  bool apply = true;
  if (!firstLoadMode && kept.expanded) {
    ReadFields();
    parameters.keyCompensation = working->keyCompensation;
    parameters.compensateKeyShift = working->compensateKeyShift;
    parameters.matchKey = working->matchKey;
    parameters.pitchRatio = PitchRatioOfHalfSteps(kept.halfSteps);
    parameters.timeRatio = kept.timeRatio;
    parameters.autoPitch = kept.autoPitch ? 1 : 0;
    parameters.autoTimeScale = kept.autoTimeScale ? 1 : 0;
  } else if (!firstLoadMode) {
    apply = false;
  }
  // Has to follow the copying of the key settings above, since working may be the very track
  // dropped here. If the read below fails, the fields go back to describing the slot's own track.
  DropLoaded();

  tracks::SongFit fit;
  fit.key = song.SongKey();
  fit.tempo = song.Tempo();
  fit.tempoSet = song.TempoSet() ? 1 : 0;
  fit.wavFolder = song.Preferences().directories[song::CPreferences::kExportDirectory].path;
  std::unique_ptr<tracks::CTrk> track =
      tracks::LoadTrackForSong(path, song.SharedPool(), parameters, apply, fit, true);
  if (track == nullptr) {
    platform::Host().ShowMessage(kTrackReadErrorText);
    RefreshFitting();
    RefreshTrackFields();
    return false;
  }
  track->SetChannel(static_cast<uint8_t>(slot));
  loaded = std::move(track);
  working = loaded.get();
  // Edited track fields carry over to the same file loaded again.
  if (path != loadedPath) trackFieldsChanged = false;
  loadedPath = path;
  // Cleared once the new track is in place; a failed read returns earlier and leaves both flags as
  // they were.
  fittingChanged = false;
  loadPending = false;
  RefreshFitting();
  RefreshTrackFields();
  return true;
}

float CLoadTrackForm::PreviewTempo() const {
  // The song's tempo counts only when some slot is filled and a fitting is automatic. With the
  // song at 120 and the track at 100, both automatic marks off give 100, and either one on gives
  // 120.
  if (!song.AllSlotsEmpty() && (kept.autoPitch || kept.autoTimeScale)) return song.Tempo();
  return working->tempo;
}

void CLoadTrackForm::Preview() {
  // A second press stops the preview, unless another entry was picked meanwhile; then that one is
  // loaded and played.
  if (preview.Running()) {
    StopPreview();
    if (!loadPending) return;
  }
  ReadFields();
  // The field holds half steps to two decimals, so the pitch ratio computed from it rarely matches
  // the track's exactly; differences up to 0.001 do not count as an edit.
  const bool refit =
      HasData() && (std::fabs(PitchRatioOfHalfSteps(kept.halfSteps) - working->pitchRatio) > 0.001 ||
                    kept.timeRatio != working->timeRatio ||
                    kept.autoPitch != (working->autoPitch != 0) ||
                    kept.autoTimeScale != (working->autoTimeScale != 0));
  // A pending load that fails, or a folder that was opened instead, ends here. If just the refit
  // failed, the preview goes on with whatever data working then has.
  if ((loadPending || (kept.expanded && refit)) && !LoadSelection() && loadPending) return;
  if (!HasData()) return;
  ApplyTrackFields();
  preview.Start(*working, PreviewTempo());
}

bool CLoadTrackForm::Load() {
  StopPreview();
  // With a folder selected, Load opens it and the dialog stays up.
  if (selection >= 0 && selection < static_cast<int>(entries.size()) &&
      IsFolderEntry(entries[static_cast<size_t>(selection)].text)) {
    LoadSelection();
    return false;
  }
  // The last case concerns a track already loaded with the default parameters of folded settings:
  // unless it came from a WAV, it is read again, this time with apply false.
  const bool again =
      fittingChanged || loadPending || (loaded != nullptr && firstLoad && working->fromWav == 0);
  // With no entry selected the failure is let through, so the track in memory can still be kept.
  if (again && !LoadSelectionAs(false) && selection >= 0) return false;
  ApplyTrackFields();
  if (loaded != nullptr) {
    loaded->Deselect();
    song.InstallTrack(std::move(loaded), slot);
    // Ownership has passed to the song, so working must follow the track into the slot.
    working = &song.SlotTrack(slot);
  }
  // Keeps the destructor from cancelling what was just accepted.
  closed = true;
  return true;
}

void CLoadTrackForm::Cancel() {
  StopPreview();
  // The candidate goes first; then the slot's own track gets back the values recorded by Open. An
  // empty slot has nothing to restore.
  DropLoaded();
  tracks::CTrk& own = song.SlotTrack(slot);
  if (!own.IsEmpty()) {
    if (own.TimeShift() != slotTimeShift) own.SetTimeShift(slotTimeShift);
    if (own.directionTrack != nullptr) {
      own.directionTrack->SetLoopTicks(slotLoopTicks);
      own.directionTrack->longRelease = slotLongRelease;
    }
  }
  closed = true;
}

std::string CLoadTrackForm::SongTempoText() const {
  // Dashes stand for a song without tracks. The format rounds to whole beats, so 119.6 shows as
  // "120".
  return song.AllSlotsEmpty() ? std::string("---") : Printed("%1.0f", song.Tempo());
}

std::string CLoadTrackForm::SongKeyText() const { return std::string(KeyName(song.SongKey())); }

std::string CLoadTrackForm::TrackTempoText() const {
  // Blank until the working track has sample data.
  return HasData() ? Printed("%1.0f", working->tempo) : std::string();
}

std::string CLoadTrackForm::TrackKeyText() const {
  return HasData() ? std::string(KeyName(working->key)) : std::string();
}

}  // namespace tavrin::shell
