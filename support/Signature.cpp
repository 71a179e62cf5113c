/*
 * Builds the text hashed before the file bytes, e.g. "VELSIG1 7\n".
 */
#include "support/Signature.h"

std::string SignedPrefix(int64_t version) {
  return "VELSIG1 " + std::to_string(version) + "\n";
}
