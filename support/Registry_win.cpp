/*
 * Reads registry values and account facts through the Win32 API. RegReadString splits the path
 * with SplitRegPath, opens the key through ScopedKey, queries into a fixed buffer and renders the
 * bytes with RegValueText. The owner and organization lookups build on it, and the owner falls
 * back to the logged-on user's name.
 */
#include "support/Registry.h"

#include "support/OsInfo.h"
#include "support/Utils.h"
#include "support/Win64.h"

#include <windows.h>

#include <vector>

namespace {

// Closes the opened key when the scope ends, on every early return of RegReadString.
class ScopedKey {
public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (key_) RegCloseKey(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

private:
  HKEY key_ = nullptr;
};

HKEY RootKey(RegRoot root) {
  // RegRoot values are the predefined key handles, so the number is cast straight to HKEY.
  return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<uint32_t>(root)));
}

} // namespace

std::string RegReadString(const std::string& path, const std::string& valueName,
                          const std::string& def, bool use64BitView) {
  const RegPath p = SplitRegPath(path);
  const REGSAM access = KEY_READ | (use64BitView ? KEY_WOW64_64KEY : 0);
  ScopedKey key;
  if (RegOpenKeyExA(RootKey(p.root), p.subKey.c_str(), 0, access, key.Out()) != ERROR_SUCCESS)
    return def;
  std::string data(kRegValueBufferSize, '\0');
  DWORD type = 0;
  DWORD size = kRegValueBufferSize;
  if (RegQueryValueExA(key.Get(), valueName.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return def;
  // A value larger than the buffer fails the query and returns def; a string's size counts its
  // terminating zero, which RegValueText cuts off.
  data.resize(size < kRegValueBufferSize ? size : kRegValueBufferSize);
  return RegValueText(type, data);
}

std::string CurrentVersionKey() {
  return CurrentVersionKeyFor(IsWinNT());
}

std::string GetRegisteredOwner() {
  return Trim(RegReadString(CurrentVersionKey(), "RegisteredOwner", CurrentUserName(), IsWow64()));
}

std::string GetRegisteredOrganization() {
  return Trim(RegReadString(CurrentVersionKey(), "RegisteredOrganization", "", IsWow64()));
}

std::string CurrentUserName() {
  char buf[256];
  DWORD size = sizeof(buf);
  if (!GetUserNameA(buf, &size)) return "";
  return Trim(buf);
}

std::string ComputerNameText() {
  char buf[256];
  DWORD size = sizeof(buf);
  if (!GetComputerNameA(buf, &size)) return "";
  return Trim(buf);
}

std::string UserDomainName() {
  const std::string user = CurrentUserName();
  if (user.empty()) return "";
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use;
  // The first call only reports the sizes it needs.
  LookupAccountNameA(nullptr, user.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
  if (sidSize == 0) return "";
  std::vector<BYTE> sid(sidSize);
  // One character beyond the reported size is reserved; returning through c_str() then stops at
  // the first zero.
  std::string domain(domainSize + 1, '\0');
  DWORD domainLen = domainSize + 1;
  if (!LookupAccountNameA(nullptr, user.c_str(), sid.data(), &sidSize, domain.data(), &domainLen,
                          &use))
    return "";
  return domain.c_str();
}
