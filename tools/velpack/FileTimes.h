// File times in the packed DOS form the package records carry (local time,
// date in the high 16 bits, two-second resolution).
#pragma once
#include <cstdint>
#include <string>

// Packs a local date and time; years outside 1980..2107 are clamped.
uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second);

// Modification time of a file as a packed DOS value; 0 when it cannot be read.
uint32_t DosTimeOfFile(const std::string& path);

// Sets the modification time of a file from a packed DOS value.
bool SetFileDosTime(const std::string& path, uint32_t dosTime);
