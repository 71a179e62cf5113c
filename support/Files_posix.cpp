#include "support/Files.h"

// The native build handles single-byte texts only.
bool IsAnsiLeadByte(unsigned char) {
  return false;
}
