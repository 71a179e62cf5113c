// The setup launch driver and its temporary folders.
#pragma once
#include <string>

// System temporary path + "SETUP_" + the time-of-day word of the program
// file's packed date-time. Computed once; an old folder of that name is
// deleted (read-only files too) the first time. No trailing backslash.
// A copy of the program that keeps its time stamp gets the same folder.
std::string PrimaryTempFolder();
// Removes the primary temporary folder with its content (read-only files
// are left alone), when it was ever computed.
void DeletePrimaryTempFolder();

// The name part after "SETUP_" for a packed DOS date-time.
std::string PrimaryTempFolderName(unsigned dosDateTime);
