/*
 * Reads the running system's version record once, corrects it from kernel32's product version on
 * 6.3-style reports, and derives the release name and code through OsNameFor. Version resources of
 * files are read through version.dll functions bound on first use. GetExeVersion returns the fixed
 * file version. GetProductVersion returns the ProductVersion string of the first translation, and
 * KernelProductVersion applies it to kernel32.dll.
 */
#include "support/OsInfo.h"

#include "support/SysLib.h"
#include "support/Utils.h"
#include "support/VDebug.h"
#include "support/VDebugPlatform.h"
#include "support/Win64.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// version.dll is bound at run time so that it always comes from the system
// folder.
struct VersionApi {
  using SizeFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
  using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
  SizeFn size = nullptr;
  InfoFn info = nullptr;
  QueryFn query = nullptr;
  bool Ready() const { return size && info && query; }
};

const VersionApi& Version() {
  // Bound once in a function-local static. If any function is missing, Ready is false and every
  // version query returns empty.
  static const VersionApi api = [] {
    VersionApi a;
    HMODULE lib = LoadSystemLibrary("version.dll");
    a.size = BindProc<VersionApi::SizeFn>(lib, "GetFileVersionInfoSizeA");
    a.info = BindProc<VersionApi::InfoFn>(lib, "GetFileVersionInfoA");
    a.query = BindProc<VersionApi::QueryFn>(lib, "VerQueryValueA");
    return a;
  }();
  return api;
}

// The version resource of a file; false when it has none.
bool ReadVersionInfo(const std::string& path, std::vector<char>& data) {
  const VersionApi& api = Version();
  if (!api.Ready()) return false;
  const std::string file = path.empty() ? RunningExePath() : path;
  DWORD ignored = 0;
  const DWORD size = api.size(file.c_str(), &ignored);
  if (size == 0) return false;
  // The buffer is never smaller than 16384 bytes, even when the reported size is less.
  data.assign(size < 16384 ? 16384 : size, '\0');
  return api.info(file.c_str(), 0, static_cast<DWORD>(data.size()), data.data()) != FALSE;
}

bool QueryValue(const std::vector<char>& data, const char* block, const void*& value, UINT& len) {
  LPVOID p = nullptr;
  len = 0;
  // len is reset first so a failed query never leaves a stale length; a success with a null
  // pointer also counts as failure.
  if (!Version().query(data.data(), block, &p, &len) || !p) return false;
  value = p;
  return true;
}

OsVersionRecord ReadOsVersion() {
  OsVersionRecord rec;
  OSVERSIONINFOEXA ex = {};
  ex.dwOSVersionInfoSize = sizeof(ex);
  // The extended record is tried first; only it carries the product type that IsServerOS needs.
  if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex))) {
    rec.extended = true;
    rec.productType = ex.wProductType;
  } else {
    // Systems before NT 4 SP6 only know the short record.
    ex = {};
    ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex))) return rec;
  }
  rec.major = ex.dwMajorVersion;
  rec.minor = ex.dwMinorVersion;
  rec.build = ex.dwBuildNumber;
  rec.platformId = ex.dwPlatformId;
  // strnlen bounds the copy in case the field holds no terminating zero.
  rec.servicePack.assign(ex.szCSDVersion, strnlen(ex.szCSDVersion, sizeof(ex.szCSDVersion)));
  // Mirrors CorrectOsVersion's own condition, so kernel32 is only read when the result could
  // change.
  if (rec.major >= 6 && rec.minor >= 3) rec = CorrectOsVersion(rec, KernelProductVersion());
  return rec;
}

} // namespace

std::string GetExeVersion(const std::string& path) {
  std::vector<char> data;
  if (!ReadVersionInfo(path, data)) return std::string();
  const void* p = nullptr;
  UINT len = 0;
  // The root block holds VS_FIXEDFILEINFO; the length is checked before copying, and the signature
  // afterwards.
  if (!QueryValue(data, "\\", p, len) || len < sizeof(VS_FIXEDFILEINFO)) return std::string();
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, p, sizeof(fixed));
  if (fixed.dwSignature != 0xFEEF04BD) return std::string();
  // For example, MS 0x00050001 and LS 0x0A280000 give "5.1.2600.0".
  return Cat({std::to_string(HIWORD(fixed.dwFileVersionMS)), ".",
              std::to_string(LOWORD(fixed.dwFileVersionMS)), ".",
              std::to_string(HIWORD(fixed.dwFileVersionLS)), ".",
              std::to_string(LOWORD(fixed.dwFileVersionLS))});
}

std::string GetProductVersion(const std::string& path) {
  std::vector<char> data;
  if (!ReadVersionInfo(path, data)) return std::string();
  const void* p = nullptr;
  UINT len = 0;
  if (!QueryValue(data, "\\VarFileInfo\\Translation", p, len) || len < 4) return std::string();
  WORD translation[2];
  std::memcpy(translation, p, sizeof(translation));
  // For a translation of 0x0409 and 0x04B0, the block becomes
  // "\StringFileInfo\040904b0\ProductVersion".
  const auto hex4 = [](unsigned v) {
    const char* digits = "0123456789abcdef";
    std::string h;
    for (int shift = 12; shift >= 0; shift -= 4)
      h += digits[(v >> shift) & 15];
    return h;
  };
  const std::string block =
      Cat({"\\StringFileInfo\\", hex4(translation[0]), hex4(translation[1]), "\\ProductVersion"});
  if (!QueryValue(data, block.c_str(), p, len)) return std::string();
  std::string text(static_cast<const char*>(p), strnlen(static_cast<const char*>(p), len));
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}

std::string KernelProductVersion() {
  char dir[MAX_PATH];
  const UINT len = GetSystemDirectoryA(dir, sizeof(dir));
  // A return of 0 is failure; a return at or above the buffer size means the path did not fit.
  if (len == 0 || len >= sizeof(dir)) return std::string();
  std::string path(dir, len);
  if (path.back() != '\\') path += '\\';
  return GetProductVersion(path + "kernel32.dll");
}

const OsVersionRecord& GetOSVersionInfo() {
  static const OsVersionRecord rec = ReadOsVersion();
  return rec;
}

bool IsWinNT() {
  return GetOSVersionInfo().platformId == OsPlatformNT;
}

bool IsWinXP() {
  // Holds 255 until the first call, then 1 for NT 5.1 and 0 otherwise.
  static unsigned char cache = 255; // not yet known
  if (cache == 255) {
    const OsVersionRecord& r = GetOSVersionInfo();
    cache = r.platformId == OsPlatformNT && r.major == 5 && r.minor == 1 ? 1 : 0;
  }
  return cache == 1;
}

bool IsWin8OrLater() {
  const OsVersionRecord& r = GetOSVersionInfo();
  return IsWin8OrLaterVersion(r.platformId, r.major, r.minor);
}

bool IsServerOS() {
  const OsVersionRecord& r = GetOSVersionInfo();
  if (!r.extended) return false;
  // A system with only the short record is never taken for a server.
  return GetSystemMetrics(SM_SERVERR2) != 0 || r.productType == VER_NT_DOMAIN_CONTROLLER ||
         r.productType == VER_NT_SERVER;
}

OsName GetOSName() {
  const OsVersionRecord& r = GetOSVersionInfo();
  return OsNameFor(r.platformId, r.major, r.minor, r.build, r.servicePack, IsWow64(), IsServerOS());
}

uint32_t OsCode() {
  return GetOSName().code;
}
