// The body of a download into a file beside its target, with the partial
// file of a cut transfer and the validator it is resumed on.
#include "net/Http.h"

#include "support/Files.h"
#include "support/ScopedHandle.h"
#include "support/Utils.h"

#include <windows.h>

#include <algorithm>
#include <memory>

namespace {

// Deletes what earlier transfers left (target.*) but not the target, which
// may only go once a whole new file is there. A target without a file name
// would make the mask match a folder's dot-files.
void DeleteLeftovers(const std::string& target) {
  const std::string name = ExtractFileName(target);
  if (!name.empty()) DeleteFiles(target + ".*", true, name);
}

} // namespace

TFileSink::TFileSink(const std::string& target) : target_(target) {}

TFileSink::~TFileSink() {
  Flush();
}

// The file that keeps a partial file's validator.
std::string ValidatorPath(const std::string& temp) {
  return temp + ".v";
}

bool TFileSink::Partial(uint64_t& offset, std::string& validator) {
  // target.N with its target.N.v: what a cut transfer left.
  const std::string name = ExtractFileName(target_);
  if (name.empty()) return false;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((target_ + ".*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::string folder = target_.substr(0, target_.size() - name.size());
  do {
    const std::string path = folder + fd.cFileName;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY || EndsWith(".v", path, true)) continue;
    const std::string kept = ReadFileToString(ValidatorPath(path), 1024);
    const int64_t size = FileSizeByName(path);
    if (!kept.empty() && size > 0) {
      partialPath_ = path;
      offset = static_cast<uint64_t>(size);
      validator = kept;
      break;
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return !partialPath_.empty();
}

bool TFileSink::Resume(uint64_t length, uint32_t dosDateTime, uint64_t offset) {
  // The answer's length and date name the file: the partial must be it.
  tempPath_ = DownloadTempPath(target_, length, dosDateTime);
  if (partialPath_.empty() || !SameTextTrimmed(tempPath_, partialPath_) ||
      FileSizeByName(tempPath_) != static_cast<int64_t>(offset))
    return false;
  file_ = std::make_unique<ScopedHandle>(CreateFileA(tempPath_.c_str(), GENERIC_WRITE,
                                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER zero{};
  if (*file_ && SetFilePointerEx(file_->Get(), zero, nullptr, FILE_END)) {
    validatorKept_ = true;
    return true;
  }
  file_.reset();
  return false;
}

void TFileSink::DropPartial() {
  if (partialPath_.empty()) return;
  DeleteFileForced(partialPath_);
  DeleteFileForced(ValidatorPath(partialPath_));
  partialPath_.clear();
}

void TFileSink::KeepValidator(const std::string& validator) {
  validatorKept_ =
      !validator.empty() && WriteStringToFile(ValidatorPath(tempPath_), validator, 0, false);
}

void TFileSink::KeepPartial() {
  // Without a validator no later answer can be trusted to continue it.
  if (!validatorKept_) {
    Discard();
    return;
  }
  Flush();
}

bool TFileSink::Open(uint64_t length, uint32_t dosDateTime) {
  // What earlier transfers left is thrown away: this answer is the whole
  // file (a resume goes through Resume).
  tempPath_ = DownloadTempPath(target_, length, dosDateTime);
  DeleteLeftovers(target_);
  partialPath_.clear();
  file_ = std::make_unique<ScopedHandle>(CreateFileA(tempPath_.c_str(), GENERIC_WRITE,
                                                     FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (*file_) return true;
  file_.reset();
  return false;
}

bool TFileSink::Write(const char* data, size_t n) {
  // Blocks are gathered: one system call per 256 KB instead of per block.
  constexpr size_t kGather = 256 * 1024;
  constexpr size_t kDirect = 64 * 1024;
  if (!file_) return false;
  // A block as large as a read goes out as it is: no copy.
  if (buffer_.empty() && n >= kDirect) return WriteBlock(data, n);
  buffer_.append(data, n);
  return buffer_.size() < kGather || WriteOut();
}

bool TFileSink::WriteBlock(const char* data, size_t n) {
  DWORD written = 0;
  return WriteFile(file_->Get(), data, static_cast<DWORD>(n), &written, nullptr) && written == n;
}

bool TFileSink::WriteOut() {
  if (!file_) return false;
  if (buffer_.empty()) return true;
  const bool ok = WriteBlock(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool TFileSink::Flush() {
  if (!file_) return false;
  bool ok = WriteOut();
  if (!file_->Close()) ok = false;
  file_.reset();
  return ok;
}

void TFileSink::Discard() {
  Flush();
  if (tempPath_.empty()) return;
  DeleteFileForced(tempPath_);
  DeleteFileForced(ValidatorPath(tempPath_));
}

std::string TFileSink::Commit(uint64_t received, const std::string& fileName) {
  // Only a whole file replaces the target.
  if (FileSizeByName(tempPath_) != static_cast<int64_t>(received))
    return Cat({fileName, " --- Error downloading file (cannot write ", tempPath_, ")"});
  DeleteFileForced(target_);
  if (!MoveFileA(tempPath_.c_str(), target_.c_str()))
    return Cat({fileName, " --- Error downloading file (cannot replace ", target_, ")"});
  DeleteFileForced(ValidatorPath(tempPath_));
  return "";
}

namespace {
// The data, or the first 1000 bytes of the file when there is one.
std::string PageHead(const std::string& path, const std::string& data) {
  if (path.empty() || !FileExistsA(path)) return data;
  const int64_t size = FileSizeByName(path);
  return ReadFileToString(path, std::min<int64_t>(size, 1000));
}
} // namespace

bool IsHtmlPage(const std::string& path, const std::string& data) {
  return IsHtmlText(PageHead(path, data));
}

std::string Check404Page(const std::string& path, const std::string& data, const std::string& url,
                         bool iisHint, const std::string& def) {
  return Check404Text(PageHead(path, data), data, url, iisHint, def);
}
