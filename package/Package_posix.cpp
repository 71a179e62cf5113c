/*
 * Opens regular files for reading on POSIX systems and reports the block size of the file system
 * that holds a path. OpenReadFile hands the descriptor to PosixReadFile, which owns it and closes
 * it when destroyed. Reads go through pread at absolute offsets, so no shared file position is
 * moved.
 */
#include "package/ReadFile.h"
#include "package/PackageInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace {

class PosixReadFile : public IReadFile {
public:
  explicit PosixReadFile(int fd) : fd_(fd) {}
  ~PosixReadFile() override { ::close(fd_); }
  // Copying is deleted because two copies would close the same descriptor twice.
  PosixReadFile(const PosixReadFile&) = delete;
  PosixReadFile& operator=(const PosixReadFile&) = delete;

  int64_t Size() override {
    struct stat st;
    // A failed fstat reads as size 0.
    return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }

  size_t ReadAt(int64_t off, void* buf, size_t n) override {
    if (off < 0) return 0;
    size_t done = 0;
    // Retries on EINTR and stops at end of file or on error; a count below n means the range ran
    // past the data.
    while (done < n) {
      ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done,
                          static_cast<off_t>(off + static_cast<int64_t>(done)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    return done;
  }

private:
  int fd_;
};

} // namespace

std::unique_ptr<IReadFile> OpenReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // Directories, pipes and devices are refused, so callers only ever get a plain file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixReadFile>(fd);
}

// There are no drive letters here: ask the file system that holds the path.
uint32_t GetClusterSize(const std::string& path) {
  struct statvfs vfs;
  if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) return 0;
  return static_cast<uint32_t>(vfs.f_bsize);
}
