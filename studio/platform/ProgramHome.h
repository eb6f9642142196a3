#pragma once

#include <string>

namespace tavrin::platform {

// The program home: the folder that holds drivers/, Tracks/, Mixes/,
// Tracks/Wav/ and DSP/. Inside the program, paths use '/'.

// The home to use: homeOption when not empty (--home DIR), else
// $TAVRIN_HOME, else $XDG_DATA_HOME/tavrin-studio when that is absolute
// (a relative one is ignored), else $HOME/.local/share/tavrin-studio, with
// the account's home folder when $HOME is not set; the last resort is
// tavrin-studio in the working folder.
std::string ResolveProgramHome(const std::string& homeOption);

// Makes the home and its folders where they are missing; false when one
// cannot be made (the reason in the log).
bool PrepareProgramHome(const std::string& home);

// Folders of the home, without a trailing '/'.
std::string TracksFolder(const std::string& home);
std::string MixesFolder(const std::string& home);
// Where sound files are converted while they are imported.
std::string WavFolder(const std::string& home);
std::string DspFolder(const std::string& home);
std::string DriversFolder(const std::string& home);

// The program home of this run, ending in '/' ("./" until start-up sets
// it). The track locator looks for moved track files under it. Main thread
// only.
const std::string& ProgramHomePath();
// A missing trailing '/' is supplied; an empty home means "./".
void SetProgramHomePath(const std::string& home);
// A folder the settings name: a relative one ("./Tracks/", as the demo's
// settings store them) lies under home; others are as they are.
std::string FolderUnderHome(const std::string& folder, const std::string& home);

}  // namespace tavrin::platform
