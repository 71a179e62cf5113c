/*
 * Builds the folder name from the low, time-of-day 16 bits only: 0x12345678 gives "SETUP_22136".
 */
#include "package/StubSetup.h"

std::string PrimaryTempFolderName(unsigned dosDateTime) {
  return "SETUP_" + std::to_string(dosDateTime & 0xFFFFu);
}
