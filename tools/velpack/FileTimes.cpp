/*
 * Converts between a file's modification time and the packed DOS form. DosTimeOfFile reads the
 * file-clock time, moves it to the system clock and then to local calendar fields, and packs them.
 * SetFileDosTime unpacks the fields, lets mktime read them as local time, and writes the result
 * back through the file clock. Both reach the disk through ToPath, so paths keep the byte encoding
 * used everywhere else.
 */
#include "tools/velpack/FileTimes.h"
#include "tools/velpack/Paths.h"

#include <chrono>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second) {
  // Out-of-range years are clamped to the first and last values the 7-bit year field can hold.
  if (year < 1980) return PackDosTime(1980, 1, 1, 0, 0, 0);
  if (year > 2107) return PackDosTime(2107, 12, 31, 23, 59, 58);
  // Example: 2024-03-05 14:30:41 packs date (44<<9)|(3<<5)|5 and time (14<<11)|(30<<5)|20; the odd
  // second drops to 40.
  const uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(month) << 5 | uint32_t(day);
  const uint32_t time = uint32_t(hour) << 11 | uint32_t(minute) << 5 | uint32_t(second / 2);
  return date << 16 | time;
}

uint32_t DosTimeOfFile(const std::string& path) {
  std::error_code ec;
  const auto ft = fs::last_write_time(ToPath(path), ec);
  if (ec) return 0;
  const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(ft));
  const std::time_t t = std::chrono::system_clock::to_time_t(sys);
  const std::tm* local = std::localtime(&t);
  if (!local) return PackDosTime(1980, 1, 1, 0, 0, 0);
  return PackDosTime(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday, local->tm_hour,
                     local->tm_min, local->tm_sec);
}

bool SetFileDosTime(const std::string& path, uint32_t dosTime) {
  std::tm tm{};
  tm.tm_year = int(dosTime >> 25) + 80;
  tm.tm_mon = int((dosTime >> 21) & 15) - 1;
  tm.tm_mday = int((dosTime >> 16) & 31);
  tm.tm_hour = int((dosTime >> 11) & 31);
  tm.tm_min = int((dosTime >> 5) & 63);
  tm.tm_sec = int(dosTime & 31) * 2;
  // -1 leaves it to mktime to decide whether daylight saving applies at that local time.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1)) return false;
  const auto sys = std::chrono::system_clock::from_time_t(t);
  std::error_code ec;
  fs::last_write_time(ToPath(path),
                      std::chrono::time_point_cast<fs::file_time_type::duration>(
                          std::chrono::file_clock::from_sys(sys)),
                      ec);
  return !ec;
}
