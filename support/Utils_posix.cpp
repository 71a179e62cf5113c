#include "support/Utils.h"

#include <cerrno>
#include <cstring>

// The native build (builder and tests) only needs ASCII case folding.
std::string AnsiUpperCase(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LastErrorText() {
  return std::strerror(errno);
}
