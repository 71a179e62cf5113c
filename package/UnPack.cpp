#include "package/UnPack.h"

#include "package/Crc32.h"
#include "package/CrcTag.h"
#include "package/RecordReader.h"
#include "package/PackageInfo.h"
#include "support/Files.h"
#include "support/Utils.h"
#include "support/VDebug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr size_t kPiece = 65536;

// Save errors are shown once per process; later failures are only counted.
int gSaveFailures = 0;

std::string Dec(int64_t v) {
  return std::to_string(v);
}

// Reads through to the package file and keeps a CRC-32 of the bytes of
// [start, limit) as long as they are read in order, which the record loop
// does; any other read breaks the chain and the tag cannot match. Without a
// tag to compare it with, nothing is summed.
class CrcReadFile : public IReadFile {
public:
  CrcReadFile(IReadFile& f, int64_t start, int64_t limit, bool active)
      : f_(f), next_(start), limit_(limit), crc_(0), active_(active) {}

  int64_t Size() override { return f_.Size(); }

  size_t ReadAt(int64_t off, void* buf, size_t n) override {
    const size_t got = f_.ReadAt(off, buf, n);
    if (!active_) return got;
    if (off != next_) {
      broken_ = true;
      return got;
    }
    const int64_t use = std::min<int64_t>(static_cast<int64_t>(got), limit_ - off);
    if (use > 0) {
      crc_ = Crc32(crc_, buf, static_cast<size_t>(use));
      next_ += use;
    }
    return got;
  }

  // Every byte up to the limit was read, in order, and they sum to crc.
  bool Matches(uint32_t crc) const { return !broken_ && next_ == limit_ && crc_ == crc; }

private:
  IReadFile& f_;
  int64_t next_;
  int64_t limit_;
  uint32_t crc_;
  bool active_;
  bool broken_ = false;
};

// Writes the files of the records into the target folder.
class FolderSink : public IRecordSink {
public:
  FolderSink(IUnPackHost& host, const std::string& folder, std::string& launchTarget,
             int64_t& written, int64_t writeLimit)
      : host_(host), folder_(folder), launchTarget_(launchTarget), written_(written),
        writeLimit_(writeLimit) {}

  bool BeginFile(const RecordHeader& h) override {
    // Only the name item can name the target: its part before "*" is the
    // record's own plain file name.
    if (h.launch) launchTarget_ = h.nameItem;
    path_ = Cat({folder_, "\\", h.name});
    dosTime_ = h.dosTime;
    size_ = 0;
    error_.clear();
    // Whether the file existed comes from opening it: a separate look
    // costs as much as the open on some systems, for every file.
    bool existed = false;
    out_ = host_.OpenAppend(path_, existed);
    if (!out_) error_ = host_.LastErrorText();
    if (!existed) host_.ProgressStep();
    return true;
  }

  bool OverLimit() const { return overLimit_; }

  // A failed write does not stop the package: the rest of the record is read
  // and dropped, and the next files are still tried.
  bool Data(const char* data, size_t n) override {
    written_ += static_cast<int64_t>(n);
    if (writeLimit_ >= 0 && written_ > writeLimit_) {
      overLimit_ = true;
      return false;
    }
    size_ += static_cast<int64_t>(n);
    if (out_ && !out_->Write(data, n)) {
      error_ = host_.LastErrorText();
      out_.reset();
    }
    return true;
  }

  bool EndFile() override {
    if (out_ && !out_->Finish(dosTime_)) error_ = host_.LastErrorText();
    const bool failed = !out_;
    out_.reset();
    if (!failed) return true;
    if (++gSaveFailures == 1)
      host_.ErrorBox(path_ + "<P><P>Unable to save Extracted File!<P><P>" +
                     SaveErrorReport(error_, size_, host_.FileSize(path_), host_.DiskFree(path_)));
    return true;
  }

  bool Progress(int64_t) override {
    host_.Pump();
    return true;
  }

private:
  IUnPackHost& host_;
  const std::string& folder_;
  std::string& launchTarget_;
  int64_t& written_;
  int64_t writeLimit_; // -1: no bound known
  bool overLimit_ = false;
  std::string path_;
  std::string error_;
  uint32_t dosTime_ = 0;
  int64_t size_ = 0;
  std::unique_ptr<IUnPackOut> out_;
};

// Reads a text block's bytes (for the CRC) without using them.
bool SkipBlock(IReadFile& f, int64_t pos, int64_t end, int64_t& next, IUnPackHost& host) {
  if (pos + 4 > end) return false;
  const int64_t n = TextBlockLength(f, pos);
  next = pos + 4 + n;
  if (next > end) return false;
  std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(n, kPiece)));
  for (int64_t done = 0; done < n;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kPiece, n - done));
    if (f.ReadAt(pos + 4 + done, buf.data(), want) != want) return false;
    done += static_cast<int64_t>(want);
    host.Pump();
  }
  return true;
}

struct RunState {
  int64_t recordCounter = 0;
  int64_t blockEnd = 0;
  int64_t written = 0; // file bytes of every disk so far
};

// The records of one disk file. False when the disk is damaged; problem
// then says how.
bool ExtractDisk(const UnPackInput& in, IUnPackHost& host, IReadFile& file,
                 const TPackTrailer& trailer, int64_t packageEnd, RunState& st, UnPackResult& res,
                 std::string& problem) {
  const int64_t end = packageEnd - kTrailerSize;
  ReadAheadFile ahead(file);
  CrcReadFile f(ahead, trailer.PackageStart, end, HasCrcTag(trailer));
  const bool unknown = trailer.SpaceTable[kSpaceExactTotal] == kSpaceUnknown;
  const int64_t total = SpaceTableBytes(trailer, kSpaceExactTotal);
  FolderSink sink(host, in.targetFolder, res.launchTarget, st.written, unknown ? -1 : total);
  int64_t pos = trailer.PackageStart;
  while (pos < end) {
    host.Pump();
    int64_t next = 0;
    if (st.recordCounter < trailer.BlockCount) {
      if (!SkipBlock(f, pos, end, next, host)) {
        problem = Cat({"text block at ", Dec(pos), " runs past the records' end"});
        return false;
      }
    } else {
      const RecordResult r = ReadRecord(f, pos, end, sink);
      if (sink.OverLimit()) {
        problem =
            Cat({"the files at ", Dec(pos), " outgrow the space table's ", Dec(total), " bytes"});
        return false;
      }
      if (r.status != RecordStatus::Ok) {
        problem = Cat({"damaged record at ", Dec(pos), ": ", r.error});
        return false;
      }
      next = r.next;
    }
    pos = next;
    if (++st.recordCounter == trailer.BlockCount) st.blockEnd = pos;
  }
  if (HasCrcTag(trailer) && !f.Matches(StoredCrc(trailer))) {
    problem = "the CRC-32 of its package bytes does not match its tag";
    return false;
  }
  return true;
}

} // namespace

std::string UnPackBasePath(const std::string& disk1Path) {
  const std::string tail = ".001";
  if (disk1Path.size() >= tail.size() &&
      disk1Path.compare(disk1Path.size() - tail.size(), tail.size(), tail) == 0)
    return disk1Path.substr(0, disk1Path.size() - tail.size());
  return disk1Path;
}

std::string DiskFilePath(const std::string& basePath, int disk) {
  return Cat({basePath, ".", ZeroPad(disk, 3)});
}

std::string DiskPromptText(const std::string& prompt, int disk) {
  return ReplaceText(prompt, "<DISK_NUM>", Dec(disk));
}

bool WantsAgentCopy(const std::string& disk1Path, const std::string& agentCopyName) {
  if (ExtractFileName(agentCopyName).empty()) return false;
  return EndsWithCI(".exe", disk1Path) == 1 || EndsWithCI(".exe.001", disk1Path) == 1;
}

std::string AgentCopyFileName(const std::string& agentCopyName) {
  const std::string name = ExtractFileName(agentCopyName);
  return IsPlainFileName(name) ? name : std::string();
}

namespace {

// A signed setup's certificate lies after its package, so its copy has none;
// an entry still pointing there would make the copy a damaged signed file.
void ClearCertificateEntry(std::string& image) {
  const auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = v << 8 | static_cast<uint8_t>(image[at + i]);
    return v;
  };
  if (image.size() < 0x40) return;
  const size_t pe = u32(0x3C);
  // PE32 only (the stub is 32-bit): signature, file header, then the optional
  // header, whose data directory 4 is the certificate table.
  const size_t entry = pe + 24 + 96 + 4 * 8;
  if (pe > image.size() || image.size() - pe < 24 + 96 + 5 * 8 || u32(pe) != 0x4550 ||
      image.compare(pe + 24, 2, "\x0B\x01", 2) != 0 || u32(pe + 24 + 92) < 5)
    return;
  std::fill_n(image.begin() + static_cast<ptrdiff_t>(entry), 8, '\0');
}

} // namespace

void ClearPackageEnd(std::string& image) {
  if (image.size() >= static_cast<size_t>(kPEHeaderOffset))
    std::fill_n(image.begin() + kPackageEndOffset, 8, '\0');
  ClearCertificateEntry(image);
}

std::string AgentCopyImage(IReadFile& f, int64_t cut) {
  if (cut <= 0) return "";
  TPackTrailer t = ReadTrailer(f);
  std::string image = ReadBytes(f, 0, static_cast<size_t>(cut));
  if (static_cast<int64_t>(image.size()) != cut) return "";
  // The copy's package ends at its file end.
  ClearPackageEnd(image);
  t.AutoUpdateProg = 1;
  t.TrailerLength = kTrailerSize;
  // The copy holds only the text blocks; a tag of the whole package would no
  // longer match its bytes.
  if (HasCrcTag(t) && t.PackageStart <= image.size()) {
    SetCrcTag(t, Crc32(0, image.data() + t.PackageStart, image.size() - t.PackageStart));
  }
  return image + t.Serialize();
}

std::string SaveErrorReport(const std::string& errorText, int64_t dataSize, int64_t fileSize,
                            double freeBytes) {
  return Cat({errorText, "<P>  Data Size: <T>", Dec(dataSize), " Bytes<P>  File Size:  <T>",
              Dec(fileSize), " Bytes<P>  Bytes Free: <T>", Dec(std::llround(freeBytes)), " Bytes"});
}

namespace {

// The agent's copy beside the extracted files, made from disk 1 of a
// package that asks for one.
void InstallAgentCopy(const UnPackInput& in, IUnPackHost& host, IReadFile& f, const RunState& st) {
  const std::string name = AgentCopyFileName(in.agentCopyName);
  const std::string agent = Cat({in.targetFolder, "\\", name});
  const std::string image = name.empty() ? "" : AgentCopyImage(f, st.blockEnd);
  if (name.empty()) DebugWriteln({DebugPid(), " New AU-Agent refused: not a plain file name"});
  // A package that carries its agent (built, and signed perhaps, by
  // its publisher) installs that file, not a copy of itself.
  else if (host.FileExists(agent))
    DebugWriteln({DebugPid(), " New AU-Agent: the package's own ", agent});
  else if (!image.empty() && host.WriteCopy(agent, image, in.disk1Path))
    DebugWriteln({DebugPid(), " New AU-Agent: ", agent});
  else
    DebugWriteln({DebugPid(), " New AU-Agent failed: ", agent});
}

// One disk file checked and extracted; false when the run stops (res says
// why). `trailer` is the disk's, for the next-disk flag.
bool UnPackDisk(const UnPackInput& in, IUnPackHost& host, const std::string& path, int disk,
                TPackTrailer& trailer, RunState& st, UnPackResult& res) {
  std::unique_ptr<IReadFile> f = host.OpenRead(path);
  if (!f) {
    res.problem = "cannot open " + path;
    res.checksumPassed = false;
    return false;
  }
  trailer = ReadTrailer(*f);
  if (disk == 1) DebugWriteln({"FileInfo.FilesCount=", Dec(trailer.FilesCount)});
  res.checksumPassed = ChecksumPasses(trailer.Checksum, GetFileChecksum(*f, trailer.TrailerLength));
  if (!res.checksumPassed) {
    res.problem = path + " is damaged: its checksum does not match";
    return false;
  }
  const int64_t packageEnd = GetPackageEnd(*f);
  DebugWriteln({"FileLen=", Dec(packageEnd)});
  // A file cut short (an interrupted copy or download) still names its
  // old end: its trailer and last records are gone.
  if (packageEnd > f->Size() || packageEnd < kTrailerSize) {
    res.problem = path + " is damaged: package end beyond the end of the file";
    res.checksumPassed = false;
    return false;
  }
  if (trailer.Magic != kPackageMagic) return true;
  if (disk == 1) host.ProgressStart(trailer.FilesCount);
  if (!host.CreateFolder(in.targetFolder))
    host.ErrorBox(in.targetFolder + "<P><P>Unable to create Directory!<P><P>" +
                  host.LastErrorText());
  // A damaged disk counts as a failed checksum: nothing is launched.
  std::string problem;
  if (!ExtractDisk(in, host, *f, trailer, packageEnd, st, res, problem)) {
    res.problem = Cat({path, " is damaged: ", problem});
    res.checksumPassed = false;
    return false;
  }
  if (disk == 1 && WantsAgentCopy(in.disk1Path, in.agentCopyName))
    InstallAgentCopy(in, host, *f, st);
  return true;
}

// The next disk's file, asked for until it is there; false when the user
// cancelled.
bool WaitForDisk(const UnPackInput& in, IUnPackHost& host, const std::string& path, int disk) {
  const bool ask = in.forcePrompt || !host.FileExists(path);
  host.DiskChange(path, ask);
  bool go = true;
  if (ask) {
    do {
      go = host.OkCancel(DiskPromptText(in.diskPrompt, disk), in.promptCaption, in.buttons,
                         in.charset);
      host.Wait(500);
    } while (!host.FileExists(path) && go);
  }
  host.ProgressStep();
  return go;
}

} // namespace

UnPackResult RunUnPack(const UnPackInput& in, IUnPackHost& host) {
  const uint32_t startTick = host.Tick();
  const std::string basePath = UnPackBasePath(in.disk1Path);
  int disk = 1;
  std::string path = in.disk1Path;
  TPackTrailer trailer;
  UnPackResult res;
  RunState st;
  bool go = true;
  host.ProgressStart(0);
  do {
    trailer = TPackTrailer();
    if (host.FileExists(path)) {
      if (!UnPackDisk(in, host, path, disk, trailer, st, res)) break;
    } else {
      // Disk 1 missing, or a later disk gone after it was found: the package
      // is incomplete.
      res.problem = Cat({"disk file ", path, " is missing"});
      res.checksumPassed = false;
    }
    if (trailer.Flags & kFlagNextDisk) {
      ++disk;
      path = DiskFilePath(basePath, disk);
      go = WaitForDisk(in, host, path, disk);
    }
  } while ((trailer.Flags & kFlagNextDisk) && go);
  if (!go) {
    res.launchTarget.clear();
    res.cancelled = true;
  }
  if (!res.problem.empty()) DebugWriteln({"UnPack: ", res.problem});
  DebugWriteln({"UnCompressTime: ", Dec(static_cast<uint32_t>(host.Tick() - startTick)), " MS"});
  DebugWriteln("");
  host.Wait(500);
  return res;
}
