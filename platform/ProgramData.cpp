/*
 * Builds the paths of the program's data files from a folder fixed at compile time.
 */
#include "platform/ProgramData.h"

std::string GetProgramDataFolder()
{
#if defined(QUILLET_DATA_DIR)
    return QUILLET_DATA_DIR;
#else
    return std::string(QUILLET_SOURCE_DIR) + "/res";
#endif
}

std::string GetProgramDataFile(const std::string& name)
{
    return GetProgramDataFolder() + "/" + name;
}
