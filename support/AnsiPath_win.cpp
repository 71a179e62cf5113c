#include "support/AnsiPath.h"

#include <windows.h>

namespace {

const wchar_t* Wide(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

// A system call that fills a buffer and returns the length, or the size
// needed when the buffer is too small.
template <class Fill> std::u16string Query(Fill fill) {
  std::u16string buf(MAX_PATH, u'\0');
  for (int tries = 0; tries < 4; ++tries) {
    const DWORD n = fill(reinterpret_cast<wchar_t*>(buf.data()), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    if (buf.size() >= 32768) return {};
    buf.assign(n > buf.size() ? n + 1 : buf.size() * 2, u'\0');
  }
  return {};
}

std::u16string ShortPathUnits(const std::u16string& path) {
  return Query([&](wchar_t* b, DWORD n) { return GetShortPathNameW(Wide(path), b, n); });
}

} // namespace

std::string ReachableAnsiPath(const std::u16string& path) {
  return ReachableAnsiPath(path, &ShortPathUnits);
}

std::u16string ProgramPathUnits() {
  return Query([](wchar_t* b, DWORD n) {
    const DWORD got = GetModuleFileNameW(nullptr, b, n);
    // A full buffer means the path was cut: ask again with more room.
    return got == n ? n + 1 : got;
  });
}

std::u16string TempPathUnits() {
  std::u16string temp = Query([](wchar_t* b, DWORD n) { return GetTempPathW(n, b); });
  if (temp.size() > 3 && temp.back() == u'\\') temp.pop_back();
  return temp;
}

void ShowUnreachableFolder(const std::u16string& folder, TUnreachable which) {
  const std::u16string text = UnreachableFolderText(folder, which);
  MessageBoxW(nullptr, Wide(text), L"Setup", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
