#include "tools/velpack/Paths.h"

std::filesystem::path ToPath(const std::string& text) {
  return std::filesystem::path(text);
}

std::string PathText(const std::filesystem::path& path) {
  return path.string();
}
