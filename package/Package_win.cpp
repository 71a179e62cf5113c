#include "package/ReadFile.h"
#include "package/PackageInfo.h"
#include "support/ScopedHandle.h"

#include <windows.h>

namespace {

class WinReadFile : public IReadFile {
public:
  explicit WinReadFile(HANDLE h) : file_(h), h_(h) {}

  int64_t Size() override {
    LARGE_INTEGER size;
    return GetFileSizeEx(h_, &size) ? size.QuadPart : 0;
  }

  size_t ReadAt(int64_t off, void* buf, size_t n) override {
    if (off < 0) return 0;
    LARGE_INTEGER pos;
    pos.QuadPart = off;
    if (!SetFilePointerEx(h_, pos, nullptr, FILE_BEGIN)) return 0;
    size_t done = 0;
    while (done < n) {
      DWORD chunk = n - done > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n - done);
      DWORD got = 0;
      if (!ReadFile(h_, static_cast<char*>(buf) + done, chunk, &got, nullptr) || got == 0) break;
      done += got;
    }
    return done;
  }

private:
  ScopedHandle file_;
  HANDLE h_;
};

} // namespace

std::unique_ptr<IReadFile> OpenReadFile(const std::string& path) {
  // Full sharing: the running stub reads its own image, and an installer or
  // virus scanner may hold the file open at the same time.
  ScopedHandle h(CreateFileA(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h || GetFileType(h.Get()) != FILE_TYPE_DISK) return nullptr;
  return std::make_unique<WinReadFile>(h.Release());
}

// The drive is named by the first three characters ("C:\").
uint32_t GetClusterSize(const std::string& path) {
  if (path.size() < 3) return 0;
  const std::string root = path.substr(0, 3);
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (!GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &totalClusters))
    return 0;
  return sectorsPerCluster * bytesPerSector;
}
