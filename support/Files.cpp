#include "support/Files.h"

std::string ExtractFileName(const std::string& path) {
  size_t p = path.find_last_of("\\/:");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFileDir(const std::string& path) {
  size_t p = path.find_last_of("\\/:");
  if (p == std::string::npos) return "";
  // Keep the backslash of a drive root ("C:\").
  if (p == 2 && path[1] == ':') return path.substr(0, 3);
  if (path[p] == ':') return path.substr(0, p + 1);
  return path.substr(0, p);
}

std::string SetTrailingBackslash(const std::string& path, bool add) {
  std::string r = path;
  if (r.size() > 2 && r.back() == '\\') r.pop_back();
  if (add) r += '\\';
  return r;
}

std::string FileNameWithoutExt(const std::string& path, bool allExt) {
  std::string name = ExtractFileName(path);
  do {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) break;
    name.erase(dot);
  } while (allExt);
  return name;
}
