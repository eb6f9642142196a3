/*
 * Fills, reads and writes the preferences record and, at load, brings in the performance settings
 * that go with it. LoadPreferences reads the file through Serialize, then reads the performance
 * file that the record names; with no preferences file the defaults supply that name. Serialize
 * holds the layout for both directions, so its storing and loading halves must change together.
 * SetDefaults has to run before the folders and the file name are used, and the constructor sees
 * to that.
 */
#include "song/settings/Preferences.h"

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "platform/HostUi.h"
#include "song/settings/RecordFile.h"
#include "song/settings/Performance.h"
#include "song/settings/WarningMessage.h"

#include <string>
#include <utility>

namespace tavrin::song {

namespace {

// The home with exactly one trailing separator (none added to an empty
// home, which means the current folder).
std::string HomeFolder(std::string_view home) {
  std::string folder(home);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Starts from a fresh record, so that with a missing or corrupt file the High preset remains and
// not the values held before. The pointer decides what else a corrupt file does: given, the
// preferences are reset too; null, only the message is shown.
void ReadPerformanceOver(const std::string& path, CPerformance& performance,
                         CPreferences* applicationPreferences, std::string_view home) {
  performance = CPerformance();
  if (applicationPreferences != nullptr) {
    LoadPerformanceFile(path, performance, *applicationPreferences, home);
  } else {
    ReadPerformanceFile(path, performance);
  }
}

}  // namespace

std::string CPreferences::PreferencesPath(std::string_view home) {
  return HomeFolder(home) + "drivers/Default.prf";
}

void CPreferences::SetDefaults(std::string_view home) {
  const std::string folder = HomeFolder(home);
  version = kVersion;
  fadeOutStop = 0;
  muteOnStop = 0;
  downbeatStop = 0;
  fadeOutBeats = 8;
  // 8 beats × 480 ticks; a change to one needs the other changed with it.
  fadeOutTicks = 3840;
  reserved7 = -1;
  trackNameBubbles = 1;
  reserved9 = 0;
  autoPanning = 1;
  reserved11 = 0;
  helpBubbles = 1;
  for (size_t entry = 0; entry < kDirectoryCount; ++entry) {
    directories[entry].path = folder + "Tracks/";
    // Slot 10 takes kSlotPans[10 % 8], which is 95; entries 16 to 18 are centred.
    directories[entry].pan =
        entry < kSlotDirectoryCount ? kSlotPans[entry % kSlotPans.size()] : kCentrePan;
  }
  // These two replace the Tracks/ folder the loop gave them, so they must follow it.
  directories[kMixesDirectory].path = folder + "Mixes/";
  directories[kExportDirectory].path = folder + "Tracks/Wav/";
  copyMode = 0;
  performanceFile = "Default.pfm";
}

void CPreferences::LoadFactoryDefaults(std::string_view home, CPerformance* performance) {
  SetDefaults(home);
  // A corrupt file here must not reset the preferences again: they are
  // the factory defaults already, and the reset would read this file anew.
  if (performance != nullptr) {
    ReadPerformanceOver(HomeFolder(home) + performanceFile, *performance, nullptr, home);
  }
}

void CPreferences::LoadPreferences(std::string_view home, CPerformance& performance) {
  switch (ReadRecordFile(PreferencesPath(home),
                         [this](core::CArchive& archive) { Serialize(archive); })) {
    case RecordRead::missing: LoadFactoryDefaults(home, &performance); return;
    case RecordRead::unopenable:
    case RecordRead::failed:
      platform::Host().ShowMessage(kPreferencesCorruptText);
      SetDefaults(home);
      return;
    case RecordRead::read: break;
  }
  // Uses the name just read. The path is a string of its own, so it still names the same file when
  // a corrupt one makes the loader reset this record, performanceFile included.
  ReadPerformanceOver(HomeFolder(home) + performanceFile, performance, this, home);
}

bool CPreferences::SaveMyDefaults(std::string_view home) {
  auto failure = WriteRecordFile(PreferencesPath(home),
                                 [this](core::CArchive& archive) { Serialize(archive); });
  if (!failure) return true;
  ReportWriteFailure(*failure);
  return false;
}

void CPreferences::CopyPreferences(const CPreferences& from) {
  const uint16_t ownVersion = version;
  *this = from;
  version = ownVersion;
}

void CPreferences::Serialize(core::CArchive& archive) {
  if (archive.IsStoring()) {
    version = kVersion;
    archive << version << fadeOutStop << muteOnStop << downbeatStop << fadeOutBeats << fadeOutTicks
            << reserved7 << trackNameBubbles << reserved9 << autoPanning << reserved11
            << helpBubbles;
    for (const CDirectory& entry : directories) {
      archive.WriteString(entry.path);
      archive << entry.pan;
    }
    archive << copyMode;
    archive.WriteString(performanceFile);
    return;
  }
  // Read into a copy so that a file cut short changes nothing.
  CPreferences read = *this;
  archive >> read.version;
  if (read.version < kOldestVersion) {
    throw core::CArchiveException(core::CArchiveException::badSchema,
                                  "preferences of version " + std::to_string(read.version) +
                                      " are too old to read");
  }
  archive >> read.fadeOutStop >> read.muteOnStop >> read.downbeatStop >> read.fadeOutBeats >>
      read.fadeOutTicks >> read.reserved7 >> read.trackNameBubbles >> read.reserved9 >>
      read.autoPanning >> read.reserved11 >> read.helpBubbles;
  // Layouts 2 and 3 lack the last entry, the export folder, which therefore keeps its present path
  // and pan.
  const size_t entries = read.version >= 4 ? kDirectoryCount : kDirectoryCount - 1;
  for (size_t entry = 0; entry < entries; ++entry) {
    read.directories[entry].path = archive.ReadString();
    if (read.version >= 3) archive >> read.directories[entry].pan;
  }
  archive >> read.copyMode;
  if (read.version >= 5) read.performanceFile = archive.ReadString();
  *this = std::move(read);
}

}  // namespace tavrin::song
