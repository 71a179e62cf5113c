#include "setup/UnPackHost.h"

#include "support/Files.h"
#include "support/Process.h"
#include "support/ScopedHandle.h"
#include "support/Utils.h"
#include "ui/Progress.h"
#include "ui/VMsgBox.h"

#include <windows.h>

#include <cstring>
#include <vector>

bool WriteAgentCopyFile(const std::string& path, const std::string& data,
                        const std::string& timeSource) {
  FILETIME written{};
  bool haveTime = false;
  {
    const ScopedHandle src(CreateFileA(timeSource.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    haveTime = src && GetFileTime(src.Get(), nullptr, nullptr, &written) != FALSE;
  }
  ScopedHandle h(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  DWORD done = 0;
  bool ok = WriteFile(h.Get(), data.data(), static_cast<DWORD>(data.size()), &done, nullptr) &&
            done == data.size();
  if (ok && haveTime) SetFileTime(h.Get(), nullptr, nullptr, &written);
  if (!h.Close()) ok = false;
  return ok;
}

namespace {

// Writes are gathered so a big file costs few system calls.
constexpr size_t kWriteBuffer = 1 << 20;

class WinOut : public IUnPackOut {
public:
  // buf is the host's, used by one file at a time: thousands of small
  // files must not cost a megabyte allocation each.
  WinOut(HANDLE h, std::vector<char>& buf) : h_(h), buf_(buf) {
    buf_.clear();
    buf_.reserve(kWriteBuffer);
  }

  bool Write(const char* data, size_t n) override {
    if (buf_.size() + n > kWriteBuffer && !Flush()) return false;
    if (n >= kWriteBuffer) return WriteAll(data, n);
    buf_.insert(buf_.end(), data, data + n);
    return true;
  }

  bool Finish(uint32_t dosTime) override {
    bool ok = Flush();
    if (ok && dosTime != 0) {
      FILETIME local, utc;
      if (DosDateTimeToFileTime(static_cast<WORD>(dosTime >> 16),
                                static_cast<WORD>(dosTime & 0xFFFF), &local) &&
          LocalFileTimeToFileTime(&local, &utc))
        SetFileTime(h_.Get(), nullptr, nullptr, &utc);
    }
    if (!h_.Close()) ok = false;
    return ok;
  }

private:
  bool Flush() {
    const bool ok = WriteAll(buf_.data(), buf_.size());
    buf_.clear();
    return ok;
  }

  bool WriteAll(const char* data, size_t n) {
    while (n > 0) {
      DWORD written = 0;
      const DWORD piece = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
      if (!WriteFile(h_.Get(), data, piece, &written, nullptr) || written == 0) return false;
      data += written;
      n -= written;
    }
    return true;
  }

  ScopedHandle h_;
  std::vector<char>& buf_;
};

class WinHost : public IUnPackHost {
  std::vector<char> writeBuffer_;

public:
  bool FileExists(const std::string& path) override { return FileExistsA(path); }

  std::unique_ptr<IReadFile> OpenRead(const std::string& path) override {
    return OpenReadFile(path);
  }

  bool CreateFolder(const std::string& folder) override {
    const std::string dir = SetTrailingBackslash(folder, false);
    if (dir.empty()) return false;
    if (DirectoryExistsA(dir)) return true;
    const std::string parent = ExtractFileDir(dir);
    if (!parent.empty() && parent != dir && !DirectoryExistsA(parent) && !CreateFolder(parent))
      return false;
    return CreateDirectoryA(dir.c_str(), nullptr) || DirectoryExistsA(dir);
  }

  std::unique_ptr<IUnPackOut> OpenAppend(const std::string& path, bool& existed) override {
    ScopedHandle h(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    existed = h && GetLastError() == ERROR_ALREADY_EXISTS;
    if (!h) {
      // The error text must stay the open's.
      const DWORD error = GetLastError();
      existed = FileExistsA(path);
      SetLastError(error);
      return nullptr;
    }
    // A new file is empty: only one that was there needs the seek (three
    // system calls under Wine, for every file).
    LARGE_INTEGER zero{};
    if (existed && !SetFilePointerEx(h.Get(), zero, nullptr, FILE_END)) {
      // The error text must stay the seek's, not the close's.
      const DWORD error = GetLastError();
      h.Close();
      SetLastError(error);
      return nullptr;
    }
    return std::make_unique<WinOut>(h.Release(), writeBuffer_);
  }

  bool WriteCopy(const std::string& path, const std::string& data,
                 const std::string& timeSource) override {
    return WriteAgentCopyFile(path, data, timeSource);
  }

  std::string LastErrorText() override { return ::LastErrorText(); }
  int64_t FileSize(const std::string& path) override { return FileSizeByName(path); }
  double DiskFree(const std::string& path) override { return DiskFreeBytes(path); }
  // Often enough to keep the window painted and responsive; a pump per
  // record would cost a server round trip and a yield for every small file.
  // Dispatched at most every few ms: reading a record calls this often.
  void Pump() override { PumpProgressMessages(); }
  void Wait(uint32_t ms) override { WaitPumping(0, ms); }
  uint32_t Tick() override { return GetTickCount(); }
  void ProgressStart(uint64_t max) override { ProgressReporter().Start(max, 0); }
  void ProgressStep() override { ProgressReporter().Step(""); }
  void ErrorBox(const std::string& text) override { MsgBoxError(TBoxOwner::Active, text); }

  bool OkCancel(const std::string& text, const std::string& caption, const std::string& buttons,
                int charset) override {
    return MsgBoxOkCancel(TBoxOwner::Active, text, caption, buttons, charset);
  }

  void DiskChange(const std::string& nextPath, bool eject) override {
    SetAutoPlayCancel(true);
    if (eject) EjectCD(nextPath);
  }
};

} // namespace

UnPackResult Extract(const UnPackInput& in) {
  WinHost host;
  UnPackResult res = RunUnPack(in, host);
  FlushMainBars();
  return res;
}
