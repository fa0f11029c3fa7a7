// The folder of the program's own read-only data files (ContentTypes.xml, StyleSheet.xml...).
// Files there are found through this folder, never through the current folder.
#pragma once

#include <string>

// The program's data folder, without a trailing slash: the install folder chosen at build time
// (QUILLET_DATA_DIR), else the source tree's res/ folder for a build run in place.
std::string GetProgramDataFolder();

// The path of one data file of the program.
std::string GetProgramDataFile(const std::string& name);
