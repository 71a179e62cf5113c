/*
 * Reads and writes whole files in binary mode. Paths go through ToPath, so they keep their system
 * byte encoding.
 */
#include "tools/velpack/Paths.h"

#include <fstream>
#include <sstream>

std::string ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(ToPath(path), std::ios::binary);
  if (!in) return "cannot read " + path;
  std::ostringstream text;
  text << in.rdbuf();
  // Only a read error fails; an empty file gives empty bytes.
  if (in.bad()) return "cannot read " + path;
  bytes = text.str();
  return "";
}

std::string WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(ToPath(path), std::ios::binary);
  out << bytes;
  out.close();
  if (out) return "";
  std::error_code ec;
  // A failed write removes whatever part of the file was created.
  std::filesystem::remove(ToPath(path), ec);
  return "cannot write " + path;
}
