/*
 * Runs the velpack command line: RunVelpack handles help and version itself and hands every other
 * command to its Cmd function with the remaining arguments. Each command reads its arguments
 * through ArgReader or Positionals and reports trouble by throwing UsageError for bad arguments or
 * Failure for failed work; RunVelpack catches these and any std::exception, prints one error line
 * and returns kVelpackError. build turns a definition into package disk files through a BuildPlan
 * and WritePackageDisks, writing temporary files renamed only when all succeed. inspect and
 * extract read packages back; the other commands make tokens, INFORM files, keys, signatures and
 * deltas.
 */
#include "tools/velpack/Velpack.h"

#include "package/CrcTag.h"
#include "package/Delta.h"
#include "package/PackageWriter.h"
#include "package/RecordReader.h"
#include "package/PackageInfo.h"
#include "package/TokenFilter.h"
#include "package/UnPack.h"
#include "support/InfoSignature.h"
#include "support/Sha256.h"
#include "support/Version.h"
#include "tools/velpack/BuildDef.h"
#include "tools/velpack/DeltaMake.h"
#include "tools/velpack/FileTimes.h"
#include "tools/velpack/InfoSigning.h"
#include "tools/velpack/Inform.h"
#include "tools/velpack/NameCodePage.h"
#include "tools/velpack/Paths.h"
#include "tools/velpack/PeImage.h"
#include "tools/velpack/Signing.h"
#include "tools/velpack/SelfPath.h"
#include "tools/velpack/Usage.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Thrown for arguments that do not fit a command; caught only in RunVelpack, which prints it like
// Failure.
struct UsageError {
  std::string message;
};

// Splits "--name value" / "--name=value" switches from positional arguments.
class ArgReader {
public:
  explicit ArgReader(const std::vector<std::string>& args) : args_(args) {}

  // Next switch or positional; false at the end. Throws UsageError.
  bool Next(std::string& name, std::string& value, bool& isSwitch,
            const std::set<std::string>& switches) {
    if (i_ >= args_.size()) return false;
    const std::string& a = args_[i_++];
    // After "--" every later argument is positional, even one starting with '-'; the "--" itself
    // is consumed and the next argument returned.
    if (!onlyPositional_ && a == "--") {
      onlyPositional_ = true;
      return Next(name, value, isSwitch, switches);
    }
    // A lone "-" or any text not starting with '-' is positional.
    if (onlyPositional_ || a.size() < 2 || a[0] != '-') {
      isSwitch = false;
      value = a;
      return true;
    }
    isSwitch = true;
    const size_t eq = a.find('=');
    name = a.substr(0, eq);
    // The name is the text before '=' (or the whole argument), and only names in switches are
    // accepted, so "--out=x" and "--out x" both give the name --out.
    if (!switches.count(name)) throw UsageError{"unknown switch " + name};
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else {
      // A switch without '=' takes the next argument as its value whatever it is, so "--out
      // --seed" sets --out to "--seed".
      if (i_ >= args_.size()) throw UsageError{name + " needs a value"};
      value = args_[i_++];
    }
    return true;
  }

private:
  // Held by reference: the vector must outlive the reader.
  const std::vector<std::string>& args_;
  size_t i_ = 0;
  bool onlyPositional_ = false;
};

uint64_t ParseSeed(const std::string& text) {
  // At most 19 digits: any such number is below 10^19, within unsigned long long, which holds up
  // to about 1.8e19, so stoull cannot overflow.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19)
    throw UsageError{"--seed needs a decimal number, not \"" + text + "\""};
  return std::stoull(text);
}

// A seed for a build or token without --seed.
uint64_t RandomSeed() {
  std::random_device rd;
  // Two draws make the high and low 32 bits, and the clock count is XORed in; << binds tighter
  // than ^.
  return uint64_t(rd()) << 32 ^ rd() ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::string Hex32(uint32_t v) {
  char buf[16];
  // At least eight upper-case hex digits after 0x: 255 gives "0x000000FF".
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// File offsets may lie beyond 4 GiB.
std::string HexOffset(int64_t v) {
  char buf[24];
  // Same form as Hex32 but 64-bit, so an offset of 0x100000000 prints in full; buf holds 0x, 16
  // digits and the terminator.
  std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
  return buf;
}

// Control bytes are shown as \xNN so a damaged block cannot garble the output.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // Bytes below 0x20 and DEL become \x escapes, a tab as \x09; bytes from 0x80 up pass through
    // unchanged.
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A stored file name as this machine writes text: decoded from the
// package's code page; as stored where it states none (older packages) or
// the bytes are no text of it.
std::string NameText(const std::string& bytes, uint16_t codePage) {
  std::string text;
  NameFromCodePage(bytes, codePage, text);
  return Printable(text);
}

// Items between the delimiters of a list whose first byte is its delimiter,
// empty ones included.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  // A list must start and end with the same byte: "|a||b|" gives a, an empty item and b, while
  // fewer than two bytes or different ends give none.
  if (list.size() < 2 || list.back() != list.front()) return items;
  size_t pos = 1;
  for (size_t next; (next = list.find(list[0], pos)) != std::string::npos; pos = next + 1)
    items.push_back(list.substr(pos, next - pos));
  return items;
}

std::string TokenText(const std::string& stored) {
  if (stored.empty()) return "(none)";
  std::string plain;
  // An empty stored token means there is none; one TokenFilter rejects is shown as never matching,
  // otherwise the decoded plain text.
  if (!TokenFilter(stored, plain)) return "(fails its check: never matches)";
  return plain;
}

std::string FlagNames(uint8_t flags) {
  static const struct {
    uint8_t bit;
    const char* name;
  } names[] = {{kFlagAlwaysShowTempDrive, "AlwaysShowTempDrive"},
               {kFlagNextDisk, "NextDisk"},
               {kFlagSpannedCdRelaunch, "SpannedCdRelaunch"},
               {kFlagActivityBar, "ActivityBar"},
               {kFlagAgentLog, "AgentLog"},
               {kFlagSpaceInKiB, "SpaceInKiB"},
               {kFlagLeaveSetup, "LeaveSetupForAgent"}};
  std::string out;
  // Names are added in table order, each after a blank, so they follow the hex value on the same
  // line.
  for (const auto& n : names)
    if (flags & n.bit) out += std::string(" ") + n.name;
  // Only bit 0x80 is reported as unknown.
  if (flags & 0x80) out += " (unknown bits)";
  return out;
}

// Collects what the records hold without writing anything.
class ListSink : public IRecordSink {
public:
  // Each record restarts the count; Data only sums lengths, so inspect learns a record's size
  // without keeping its bytes.
  bool BeginFile(const RecordHeader& h) override {
    header = h;
    size = 0;
    return true;
  }
  bool Data(const char*, size_t n) override {
    size += static_cast<int64_t>(n);
    return true;
  }
  bool EndFile() override { return true; }

  RecordHeader header;
  int64_t size = 0;
};

// The extraction of the stub, with files written here: a name met again in
// the same run (in any letter case) is appended to, as on Windows, and the
// file gets the record's time. Nothing is asked: a missing disk file ends
// the run.
class BuilderHost : public IUnPackHost {
public:
  BuilderHost(fs::path dir, std::string folderText, uint16_t codePage, std::ostream& out)
      : dir_(std::move(dir)), folder_(std::move(folderText)), codePage_(codePage), out_(out) {}

  bool FileExists(const std::string& path) override {
    std::error_code ec;
    return fs::is_regular_file(ToPath(path), ec);
  }
  std::unique_ptr<IReadFile> OpenRead(const std::string& path) override {
    return OpenReadFile(path);
  }
  bool CreateFolder(const std::string&) override { return true; }

  std::unique_ptr<IUnPackOut> OpenAppend(const std::string& path, bool& existed) override {
    // The extraction names files folder + "\\" + name.
    const std::string name = path.substr(std::min(path.size(), folder_.size() + 1));
    std::string key = name;
    // Names are compared upper-cased byte by byte, so "Readme.txt" followed by "README.TXT"
    // appends to the file first created as Readme.txt.
    for (char& c : key)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto it = names_.find(key);
    existed = it != names_.end();
    if (!existed) names_[key] = name;
    auto file = std::make_unique<Out>(
        *this, dir_ / NameToPath(existed ? it->second : name, codePage_), existed);
    // A file that cannot be opened leaves its message for LastErrorText and returns null.
    if (!*file) {
      error_ = "cannot write " + PathText(file->path);
      return nullptr;
    }
    return file;
  }

  // Copies are refused, and sizes, free space, timing and progress report zero or do nothing: only
  // extraction into dir is wanted.
  bool WriteCopy(const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  std::string LastErrorText() override { return error_; }
  int64_t FileSize(const std::string&) override { return 0; }
  double DiskFree(const std::string&) override { return 0; }
  void Pump() override {}
  void Wait(uint32_t) override {}
  uint32_t Tick() override { return 0; }
  void ProgressStart(uint64_t) override {}
  void ProgressStep() override {}
  void ErrorBox(const std::string&) override {
    // Only the first reported error is kept, taken from error_, the message the last failed write
    // or open left.
    if (failure.empty()) failure = error_;
  }
  // Every question is answered with false; DiskChange keeps the path asked for, so CmdExtract can
  // name that file when the run ends cancelled.
  bool OkCancel(const std::string&, const std::string&, const std::string&, int) override {
    return false;
  }
  void DiskChange(const std::string& nextPath, bool) override { missing = nextPath; }

  std::string failure; // the first file that could not be written
  std::string missing; // the disk file asked for last
  int files = 0;

private:
  struct Out : IUnPackOut {
    Out(BuilderHost& host, fs::path p, bool append)
        : host(host), path(std::move(p)),
          stream(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) {}
    ~Out() override {
      // A damaged record leaves no half file behind.
      if (!finished) {
        stream.close();
        std::error_code ec;
        fs::remove(path, ec);
      }
    }
    explicit operator bool() const { return static_cast<bool>(stream); }
    // Counts bytes for the listing and, on failure, leaves a message in the host for ErrorBox to
    // pick up.
    bool Write(const char* data, size_t n) override {
      stream.write(data, static_cast<std::streamsize>(n));
      size += static_cast<int64_t>(n);
      if (!stream) host.error_ = "cannot write " + PathText(path);
      return static_cast<bool>(stream);
    }
    bool Finish(uint32_t dosTime) override {
      finished = true;
      stream.close();
      if (stream.fail()) {
        host.error_ = "cannot write " + PathText(path);
        return false;
      }
      // A dosTime of zero sets no time; each finished file is counted and listed with its size.
      if (dosTime != 0) SetFileDosTime(PathText(path), dosTime);
      ++host.files;
      host.out_ << "  " << size << "  " << PathText(path.filename()) << "\n";
      return true;
    }
    BuilderHost& host;
    fs::path path;
    std::ofstream stream;
    int64_t size = 0;
    bool finished = false;
  };

  fs::path dir_;
  std::string folder_;
  uint16_t codePage_;
  std::ostream& out_;
  std::string error_;
  std::map<std::string, std::string> names_;
};

// Thrown when the work itself fails (files, packages, keys); RunVelpack prints it the same way as
// UsageError.
struct Failure {
  std::string message;
};

// Progress of a large build on standard error: the share of the input bytes
// read so far (each file counted up to the furthest byte read, as a file may
// be read more than once), in whole percent, on one line.
class BuildProgress {
public:
  BuildProgress(int64_t total, std::ostream& err) : total_(total), err_(err) {}
  ~BuildProgress() {
    // Ends the progress line only if it was ever drawn.
    if (shown_ >= 0) err_ << "\n";
  }
  void Advance(int64_t by) {
    // Percent uses whole-number division, 60 of 120 MiB read shows 50; the line is redrawn only
    // when that number changes, \r returning to its start.
    done_ += by;
    const int percent = static_cast<int>(done_ * 100 / total_);
    if (percent == shown_) return;
    shown_ = percent;
    err_ << "\rvelpack: packing " << percent << "% (" << done_ / 1048576 << " of "
         << total_ / 1048576 << " MB)" << std::flush;
  }

private:
  int64_t total_;
  int64_t done_ = 0;
  int shown_ = -1;
  std::ostream& err_;
};

class ProgressReadFile : public IReadFile {
public:
  ProgressReadFile(std::shared_ptr<IReadFile> inner, BuildProgress& progress)
      : inner_(std::move(inner)), progress_(progress) {}
  int64_t Size() override { return inner_->Size(); }
  size_t ReadAt(int64_t off, void* buf, size_t n) override {
    const size_t got = inner_->ReadAt(off, buf, n);
    const int64_t end = off + static_cast<int64_t>(got);
    // Only bytes beyond the furthest already counted advance the progress, so rereading the start
    // of a file adds nothing.
    if (end > furthest_) {
      progress_.Advance(end - furthest_);
      furthest_ = end;
    }
    return got;
  }

private:
  std::shared_ptr<IReadFile> inner_;
  BuildProgress& progress_;
  int64_t furthest_ = 0;
};

// Builds with more than 50 MiB of input show progress, and only when standard error is a terminal.
constexpr int64_t kProgressAbove = 50 * 1048576;

// The stub with the package's level in its manifest, written over the old
// one in place (the stub leaves blanks for it), so no resource moves.
std::unique_ptr<IReadFile> StubWithLevel(std::unique_ptr<IReadFile> stub, const std::string& level,
                                         const std::string& path) {
  const PeFacts facts = ReadPeFacts(*stub);
  std::string manifest = ReadManifest(*stub, facts);
  const std::string stated = RequestedExecutionLevel(manifest);
  // Nothing changes when the manifest already states the level, or states none and the first of
  // kExecutionLevels is asked for; the stub is returned as it is.
  if (stated == level || (stated.empty() && level == kExecutionLevels[0])) return stub;
  if (!SetExecutionLevel(manifest, level))
    throw Failure{path + ": the stub's manifest has no room for ExecutionLevel=" + level};
  // The whole stub is read into memory and the manifest written back at its offset;
  // SetExecutionLevel keeps its length, so replace changes no other byte.
  std::string image = ReadBytes(*stub, 0, static_cast<size_t>(stub->Size()));
  // A short read would give a stub with missing bytes, so it fails.
  if (static_cast<int64_t>(image.size()) != stub->Size()) throw Failure{"cannot read " + path};
  image.replace(static_cast<size_t>(facts.manifestOffset), manifest.size(), manifest);
  return std::make_unique<MemReadFile>(std::move(image));
}

// Whether a program carries a signature; velpack does not check it.
std::string SignatureText(const PeFacts& pe) {
  if (!pe.hasSignature) return "none";
  return "Authenticode certificate table at " + HexOffset(pe.signatureOffset) + ", " +
         std::to_string(pe.signatureSize) + " bytes (not verified here)";
}

int CmdBuild(const std::vector<std::string>& args, const std::string& programPath,
             std::ostream& out, std::ostream& err) {
  BuildOptions o;
  // The program's own folder goes into the options, where the default stub is looked for beside
  // velpack.
  o.programDir = PathText(ToPath(programPath).parent_path());
  ArgReader reader(args);
  std::string name, value;
  bool isSwitch = false;
  while (reader.Next(name, value, isSwitch, {"--def", "--stub", "--out", "--seed", "--set"})) {
    if (!isSwitch)
      o.inputs.push_back(value);
    else if (name == "--def")
      o.defPath = value;
    else if (name == "--stub")
      o.stubPath = value;
    else if (name == "--out")
      o.outPath = value;
    else if (name == "--set")
      o.sets.push_back(value);
    else {
      // The only switch left is --seed; a later --seed replaces an earlier one.
      o.haveSeed = true;
      o.seed = ParseSeed(value);
    }
  }
  BuildPlan plan;
  if (auto e = MakeBuildPlan(o, plan); !e.empty()) throw Failure{e};
  // The name counts only where an agent runs: an agent package, or a setup
  // that writes an agent copy.
  if (plan.input.autoUpdateProg || plan.input.makeAgentCopy)
    if (auto w = SharedAgentNameWarning(plan.input.address[kAgentProgram]); !w.empty())
      err << "velpack: warning: " << w << "\n";

  std::error_code ec;
  const fs::path outPath = ToPath(plan.outPath);
  // An output that is a folder, or whose folder does not exist, fails before the stub is opened.
  if (fs::is_directory(outPath, ec)) throw Failure{"the output is a folder: " + plan.outPath};
  // The folder comes from the absolute path, so a bare file name checks the current folder.
  const fs::path outDir = fs::absolute(outPath, ec).parent_path();
  if (!fs::is_directory(outDir, ec))
    throw Failure{"the output's folder does not exist: " + PathText(outDir)};

  // Plan warnings are printed only once the output's place has passed its checks.
  for (const auto& w : plan.warnings)
    err << "velpack: warning: " << w << "\n";

  auto stub = OpenReadFile(plan.stubPath);
  if (!stub) throw Failure{"cannot open the stub " + plan.stubPath};
  // The stub must pass CheckStub before its manifest is touched.
  if (auto e = CheckStub(*stub); !e.empty()) throw Failure{plan.stubPath + ": " + e};
  // The level is written into a copy of the stub in memory, never into the stub file.
  stub = StubWithLevel(std::move(stub), plan.executionLevel, plan.stubPath);

  // Each disk file is written beside its final name and renamed at the end,
  // so a failed build leaves nothing.
  const bool relaunch = (plan.input.flags & kFlagSpannedCdRelaunch) != 0;
  struct TempFiles {
    std::vector<std::pair<fs::path, fs::path>> paths; // temporary, final
    std::vector<std::unique_ptr<IWriteFile>> files;
    bool keep = false;
    ~TempFiles() {
      // The write files are released before their temporary paths are removed.
      files.clear();
      std::error_code ignored;
      // keep is set only after every rename succeeded; otherwise each temporary path is removed,
      // errors ignored, and renames already done stay.
      if (!keep)
        for (const auto& p : paths)
          fs::remove(p.first, ignored);
    }
  } tmp;
  std::string openError;
  // Called by WritePackageDisks for each disk number; returns null with openError set when the
  // final name is a folder, the stub or an input file, or the temporary file cannot be made.
  auto open = [&](int number) -> IWriteFile* {
    // DiskPath gives each disk number its file name, in the relaunch layout when that flag is set.
    const std::string path = DiskPath(plan.outPath, number, relaunch);
    const fs::path final = ToPath(path);
    if (fs::is_directory(final, ec)) {
      openError = "the output is a folder: " + path;
      return nullptr;
    }
    if (fs::exists(final, ec)) {
      // equivalent is asked only when the final file exists, so a new output name is never
      // compared.
      if (fs::equivalent(final, ToPath(plan.stubPath), ec)) {
        openError = "the output would replace the stub";
        return nullptr;
      }
      for (const auto& in : plan.inputFiles)
        if (fs::equivalent(final, ToPath(in), ec)) {
          openError = "the output would replace the input " + in;
          return nullptr;
        }
    }
    // Each disk file is written as its name plus .velpack-tmp, and the pair is recorded so the
    // renames and the cleanup find it.
    tmp.paths.emplace_back(ToPath(path + ".velpack-tmp"), final);
    auto w = CreateWriteFile(PathText(tmp.paths.back().first));
    if (!w) {
      openError = "cannot create " + PathText(tmp.paths.back().first);
      return nullptr;
    }
    tmp.files.push_back(std::move(w));
    return tmp.files.back().get();
  };
  PackageReport report;
  int64_t inputBytes = 0;
  // A file without content adds nothing to the total.
  for (const PackFile& f : plan.input.files)
    inputBytes += f.content ? f.content->Size() : 0;
  std::unique_ptr<BuildProgress> progress;
  if (inputBytes > kProgressAbove && StderrIsTerminal()) {
    progress = std::make_unique<BuildProgress>(inputBytes, err);
    // Each content is wrapped to count the bytes read; the wrappers share one progress object,
    // which must outlive the write.
    for (PackFile& f : plan.input.files)
      if (f.content) f.content = std::make_shared<ProgressReadFile>(f.content, *progress);
  }
  std::string writeError = WritePackageDisks(*stub, plan.input, open, &report);
  progress.reset(); // ends its line before anything else is printed
  // When open failed, its own message is shown in place of the one WritePackageDisks returned.
  if (!writeError.empty()) throw Failure{openError.empty() ? writeError : openError};
  // All files are released before renaming.
  tmp.files.clear();
  for (const auto& [from, to] : tmp.paths) {
    fs::rename(from, to, ec);
    // A failed rename throws with keep still false, so the temporary files not yet renamed are
    // removed.
    if (ec) throw Failure{"cannot write " + PathText(to) + ": " + ec.message()};
  }
  tmp.keep = true;

  for (const auto& d : report.disks) {
    const std::string path = DiskPath(plan.outPath, d.number, relaunch);
    out << "velpack: wrote " << path << " (" << d.packageEnd << " bytes, " << d.recordCount
        << " records, package at " << Hex32(d.trailer.PackageStart) << ", checksum "
        << (d.trailer.Checksum == kNoChecksum ? std::string("not compared")
                                              : Hex32(d.trailer.Checksum))
        << ", CRC " << Hex32(StoredCrc(d.trailer)) << ")\n";
    if (d.oversized)
      out << "  note: holds one record larger than DiskSize=" << plan.input.diskSize << "\n";
    // One line for each record the disk holds, taken from the report's records starting at
    // firstRecord.
    for (size_t i = d.firstRecord; i < d.firstRecord + d.recordCount; ++i) {
      const auto& r = report.records[i];
      out << "  " << (r.compressed ? "compressed " : "stored     ") << r.size << " -> "
          << r.packedSize << "  " << r.headerName << "\n";
    }
  }
  // The prebuilt agent is opened only to tell whether it carries a signature.
  if (!plan.prebuiltAgent.empty()) {
    auto agent = OpenReadFile(plan.prebuiltAgent);
    // An agent that cannot be opened is reported as not signed.
    const bool signed_ = agent && ReadPeFacts(*agent).hasSignature;
    out << "velpack: the setup installs the agent " << plan.prebuiltAgent << " as it is ("
        << (signed_ ? "signed" : "not signed") << ")\n";
  }
  // A disk file left from an earlier, longer build is never read, but may
  // confuse whoever copies the files to the media.
  const std::string stale =
      DiskPath(plan.outPath, report.disks.empty() ? 2 : report.disks.back().number + 1, relaunch);
  // The number after the last disk written is checked: after disks 1 to 3, disk 4; with no disk
  // reported, 2.
  if (fs::exists(ToPath(stale), ec))
    out << "velpack: note: " << stale << " is not part of this package\n";
  return kVelpackOk;
}

std::vector<std::string> Positionals(const std::vector<std::string>& args, size_t count,
                                     const char* command) {
  ArgReader reader(args);
  std::vector<std::string> pos;
  std::string name, value;
  bool isSwitch = false;
  // No switches are known here, so any argument starting with '-', except after "--", is an
  // unknown switch.
  while (reader.Next(name, value, isSwitch, {}))
    pos.push_back(value);
  // A wrong count shows the command's one-line usage.
  if (pos.size() != count) throw UsageError{CommandUsage(command)};
  return pos;
}

// What a disk file's integrity checks say.
struct DiskCheck {
  bool checksumPasses = false;
  uint32_t storedChecksum = 0;
  uint32_t computedChecksum = 0;
  bool tagged = false;
  bool crcPasses = true; // an untagged file has only its checksum
  uint32_t storedCrc = 0;
  uint32_t computedCrc = 0;
};

DiskCheck CheckDisk(IReadFile& f, const TPackTrailer& raw) {
  DiskCheck c;
  c.storedChecksum = raw.Checksum;
  c.computedChecksum = GetFileChecksum(f, raw.TrailerLength);
  // ChecksumPasses judges the stored value against the computed one; the CRC is compared only when
  // the trailer carries the tag.
  c.checksumPasses = ChecksumPasses(raw.Checksum, c.computedChecksum);
  c.tagged = HasCrcTag(raw);
  if (c.tagged) {
    c.storedCrc = StoredCrc(raw);
    // A CRC that cannot be computed counts as failing.
    c.crcPasses = ComputeDiskCrc(f, c.computedCrc) && c.computedCrc == c.storedCrc;
  }
  return c;
}

std::string CrcText(const DiskCheck& c) {
  if (!c.tagged) return "no tag (checksum only)";
  return "VCRC " + Hex32(c.storedCrc) + ", computed " + Hex32(c.computedCrc) + ": " +
         (c.crcPasses ? "passes" : "FAILS");
}

struct DiskSummary {
  std::string path;
  int number = 1; // 0: the stub file of the relaunch layout
  bool present = false;
  uint8_t flags = 0;
  int records = 0;
  DiskCheck check;
  std::string problem; // empty = sound
};

// Prints one file of a package. withBlocks: the file holds the text blocks
// (disk 1, or the stub file of the relaunch layout).
DiskSummary InspectFile(const std::string& path, int number, bool withBlocks, std::ostream& out) {
  DiskSummary d;
  d.path = path;
  d.number = number;
  auto f = OpenReadFile(path);
  // A file that cannot be opened is returned as missing with nothing printed.
  if (!f) {
    d.problem = "missing";
    return d;
  }
  d.present = true;
  const int64_t size = f->Size();
  // GetPackageEnd gives where the package stops, which can be before the file's end; records are
  // read only up to it.
  const int64_t end = GetPackageEnd(*f);
  const TPackTrailer raw = ReadTrailer(*f);
  // raw is the trailer as stored; info.Trailer() can differ, and its PackageStart is used where
  // the file holds the text blocks.
  TPackageInfo info(*f);
  const TPackTrailer& t = info.Trailer();
  d.flags = raw.Flags;

  out << "File " << path << "\n";
  out << "  size             " << size << "\n";
  // When the file has the PE layout and either 32-bit word from kPackageEndOffset is nonzero, the
  // end is labelled as coming from the end pointer; otherwise from the file size.
  const bool pointer = IsPELayout(*f) && (ReadU32(*f, kPackageEndOffset) != 0 ||
                                          ReadU32(*f, kPackageEndOffset + 4) != 0);
  out << "  package end      " << end << (pointer ? " (end pointer at 0xF8/0xFC" : " (file size")
      << (end < size ? ", " + std::to_string(size - end) + " bytes follow)" : ")") << "\n";
  // Only a PE file gets the execution level and signature lines.
  if (const PeFacts pe = ReadPeFacts(*f); pe.isPe) {
    // An empty level is told apart: a manifest that states none, or no manifest at all.
    const std::string level = RequestedExecutionLevel(ReadManifest(*f, pe));
    out << "  ExecutionLevel   "
        << (!level.empty()   ? Printable(level)
            : pe.hasManifest ? std::string("(not stated in the manifest)")
                             : std::string("(no manifest)"))
        << "\n";
    out << "  Signature        " << SignatureText(pe) << "\n";
  }
  // Without a package nothing more is printed; the magic shows what the trailer holds.
  if (!info.HasPackage()) {
    d.problem = "holds no package (magic " + Hex32(raw.Magic) + ")";
    return d;
  }

  out << "Trailer\n";
  out << "  FormatByte       " << int(raw.FormatByte) << "\n";
  out << "  BlockCount       " << int(raw.BlockCount) << "\n";
  out << "  NameCodePage     "
      << (raw.NameCodePage ? std::to_string(raw.NameCodePage) : std::string("(not stated)"))
      << "\n";
  out << "  PackageStart     " << Hex32(raw.PackageStart);
  if (withBlocks) out << " (records from " << Hex32(t.PackageStart) << ")";
  out << "\n";
  out << "  FilesCount       " << raw.FilesCount << "\n";
  out << "  Magic            " << Hex32(raw.Magic) << "\n";
  out << "  Checksum         " << raw.Checksum
      << (raw.Checksum == kNoChecksum ? " (not compared)" : "") << "\n";
  out << "  Reserved 20..27  "
      << (HasCrcTag(raw) ? "VCRC " + Hex32(StoredCrc(raw)) : std::string("(no CRC tag)")) << "\n";
  out << "  SpaceTable      " << (raw.Flags & kFlagSpaceInKiB ? " (KiB)" : "");
  // The first entry is labelled exact; entry i after it is labelled 256 << i, so 512, 1024 and so
  // on.
  for (int i = 0; i < kSpaceTableSize; ++i)
    out << " " << (i == 0 ? std::string("exact") : std::to_string(256 << i)) << ":"
        << raw.SpaceTable[i];
  out << "\n";
  // The exact total is shown in bytes, with "or more" when its entry holds kSpaceUnknown.
  out << "  space needed     " << SpaceTableBytes(raw, kSpaceExactTotal) << " bytes"
      << (raw.SpaceTable[kSpaceExactTotal] == kSpaceUnknown ? " or more" : "") << "\n";
  out << "  Flags            "
      << "0x" << Hex32(raw.Flags).substr(8) << FlagNames(raw.Flags) << "\n";
  out << "  DownloadMode     " << int(raw.DownloadMode) << "\n";
  out << "  ConfirmDownload  " << int(raw.ConfirmDownload) << "\n";
  out << "  MakeAgentCopy    " << int(raw.MakeAgentCopy) << "\n";
  out << "  AutoUpdateProg   " << int(raw.AutoUpdateProg) << "\n";
  out << "  TrailerLength    " << raw.TrailerLength << "\n";

  if (withBlocks) {
    const std::string& lang = info.LanguageBlock();
    const auto entries = SplitList(lang);
    out << "Language block (" << lang.size() << " bytes, " << entries.size() << " entries)\n";
    for (const auto& entry : entries) {
      // Each entry is itself a delimited list: its first item is the heading and the rest are
      // printed below it; an entry that does not split is shown whole.
      const auto items = SplitList(entry);
      out << "  [" << Printable(items.empty() ? entry : items[0]) << "]\n";
      for (size_t i = 1; i < items.size(); ++i)
        out << "    " << Printable(items[i]) << "\n";
    }

    static const char* addressNames[] = {"UpdateLocation", "InfoFile",  "AgentProgram", "Token",
                                         "Hide",           "PublicKey", "NextPublicKey"};
    static const char* downloadNames[] = {"Source", "SetupFile", "AlwaysDownload",
                                          "Token",  "Size",      "Sha256"};
    auto showList = [&out](const char* title, const std::string& list,
                           std::span<const char* const> names) {
      const auto items = SplitList(list);
      out << title << " (" << list.size() << " bytes)\n";
      for (size_t i = 0; i < items.size(); ++i) {
        // Items past the known names get "item N"; every label is padded or cut to 16 characters
        // so the values stay in one column.
        std::string label = i < names.size() ? names[i] : "item " + std::to_string(i);
        label.resize(16, ' ');
        // Item 3 is the token in both lists, shown decoded through TokenText.
        out << "  " << label << " " << (i == 3 ? TokenText(items[i]) : Printable(items[i])) << "\n";
      }
    };
    showList("Address list", info.AddressList(), addressNames);
    // A key id line is printed for each public key present.
    for (const auto& [name, key] : {std::pair{"PublicKey", info.PublicKey()},
                                    std::pair{"NextPublicKey", info.NextPublicKey()}})
      if (!key.empty()) out << "  key id           " << KeyIdOf(key) << " (" << name << ")\n";
    // An agent runs when either flag is set; the warning comes when neither public key is present.
    if ((raw.AutoUpdateProg || raw.MakeAgentCopy) && info.PublicKey().empty() &&
        info.NextPublicKey().empty())
      out << "  WARNING: this agent has no public key: it takes unsigned INFO and UPDATE\n"
             "  files, so whoever answers its requests can run a program on every install\n";
    // The download block is shown only when there are at least three blocks.
    if (raw.BlockCount >= 3) showList("Download block", info.DownloadBlock(), downloadNames);
  }

  out << "Records\n";
  // In the file with the text blocks records start after them, where info's trailer points; later
  // disks start at the stored PackageStart.
  int64_t pos = withBlocks ? t.PackageStart : raw.PackageStart;
  // Records are read while more than a trailer's size remains before the package end; the first
  // damaged record ends the listing and becomes the disk's problem.
  while (end - pos > kTrailerSize) {
    ListSink sink;
    const RecordResult r = ReadRecord(*f, pos, end, sink);
    // The count includes the damaged record, so its number in the message matches the listing.
    ++d.records;
    if (r.status != RecordStatus::Ok) {
      d.problem = "record " + std::to_string(d.records) + " at " + HexOffset(pos) +
                  " is damaged: " + r.error;
      break;
    }
    out << "  " << d.records << "  ";
    if (r.hasFile) {
      out << FormatDosTime(sink.header.dosTime) << "  " << sink.size << " bytes  "
          << (r.compressed ? "compressed " : "stored ") << r.packedSize << "  "
          << NameText(sink.header.name, raw.NameCodePage);
      if (sink.header.launch)
        out << "  [launch target, args: " << Printable(sink.header.launchArgs) << "]";
    } else {
      out << "(no file)";
    }
    out << "\n";
    pos = r.next;
  }
  if (d.records == 0) out << "  (none)\n";

  // The checks run on every file reached, even after a damaged record.
  d.check = CheckDisk(*f, raw);
  out << "Checksum: stored " << raw.Checksum << ", computed " << d.check.computedChecksum << ": "
      << (d.check.checksumPasses ? "passes" : "FAILS") << "\n";
  out << "CRC tag: " << CrcText(d.check) << "\n";
  // A damaged record is reported before a failing checksum, and that before a failing CRC; only
  // the first becomes the problem.
  if (d.problem.empty() && !d.check.checksumPasses) d.problem = "checksum fails";
  if (d.problem.empty() && !d.check.crcPasses) d.problem = "CRC tag fails: damaged";
  return d;
}

bool EndsWith001(const std::string& path) {
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".001") == 0;
}

// The stub file of the relaunch layout: its records are in "<file>.001".
bool IsRelaunchStub(const std::string& path, const TPackTrailer& raw) {
  // Needs the package magic, the relaunch flag, a name not already ending in .001 and an existing
  // .001 file beside it.
  return raw.Magic == kPackageMagic && (raw.Flags & kFlagSpannedCdRelaunch) && !EndsWith001(path) &&
         fs::exists(ToPath(path + ".001"));
}

int CmdInspect(const std::vector<std::string>& args, std::ostream& out) {
  const std::string path = Positionals(args, 1, "inspect")[0];
  auto file = OpenReadFile(path);
  if (!file) throw Failure{"cannot open " + path};
  // A delta is recognized by its header first and described whole; the reader is closed before the
  // file is read again.
  if (DeltaHeader h; ReadDeltaHeader(*file, h)) {
    file.reset();
    std::string bytes, error;
    // The whole delta is read for DescribeDelta; the header fields printed come from the first
    // read.
    if (auto e = ReadWholeFile(path, bytes); !e.empty()) throw Failure{e};
    out << "Delta " << path << " (" << bytes.size() << " bytes)\n"
        << "  from version " << h.fromVersion << " (a setup of " << h.sourceRecords
        << " records) to version " << h.toVersion << "\n"
        << "  rebuilds " << h.outputSize << " bytes, SHA-256 "
        << HexLower(h.outputSha256.data(), h.outputSha256.size()) << "\n";
    const std::string ops = DescribeDelta(bytes, error);
    if (!error.empty()) throw Failure{path + ": " + error};
    out << ops;
    return kVelpackOk;
  }
  file.reset();
  const TPackTrailer raw = ReadTrailer(path);
  std::vector<DiskSummary> disks;
  std::string disk1 = path;
  // For the relaunch layout the stub file is listed first as disk 0, and the records are looked
  // for in the .001 file.
  if (IsRelaunchStub(path, raw)) {
    disks.push_back(InspectFile(path, 0, true, out));
    disk1 = path + ".001";
    out << "\n";
  }
  disks.push_back(InspectFile(disk1, 1, true, out));
  // raw comes from the given file; when it holds no package, the problem InspectFile recorded for
  // it is the error.
  if (raw.Magic != kPackageMagic) throw Failure{path + " " + disks.back().problem};
  // Further disks are followed while the last one was present and set the next-disk flag; a
  // missing disk ends the chain and is listed as MISSING.
  for (int n = 2; disks.back().present && (disks.back().flags & kFlagNextDisk); ++n) {
    out << "\n";
    // Later disks are named from disk 1's base path and their number, and hold no text blocks.
    disks.push_back(InspectFile(DiskFilePath(UnPackBasePath(disk1), n), n, false, out));
  }

  out << "\nDisk files\n";
  std::string firstProblem;
  for (const auto& d : disks) {
    out << "  " << (d.number == 0 ? std::string("stub") : std::to_string(d.number)) << "  "
        << d.path;
    if (!d.present) {
      out << "  MISSING\n";
    } else {
      out << "  records " << d.records << (d.flags & kFlagNextDisk ? ", next disk follows" : "")
          << ", checksum " << (d.check.checksumPasses ? "passes" : "FAILS") << ", CRC "
          << (d.check.tagged ? (d.check.crcPasses ? "passes" : "FAILS") : "no tag") << "\n";
    }
    if (firstProblem.empty() && !d.problem.empty()) firstProblem = d.path + ": " + d.problem;
  }
  // Everything is printed first; only then does the first problem, in disk order, make the command
  // fail.
  if (!firstProblem.empty()) throw Failure{firstProblem};
  return kVelpackOk;
}

// Refuses a disk file whose checksum or CRC tag fails.
void VerifyDisk(IReadFile& f, const std::string& path, const TPackTrailer& raw) {
  const DiskCheck c = CheckDisk(f, raw);
  if (!c.checksumPasses)
    throw Failure{"the checksum of " + path + " fails (stored " + std::to_string(c.storedChecksum) +
                  ", computed " + std::to_string(c.computedChecksum) + "): damaged"};
  if (!c.crcPasses)
    throw Failure{path + " is damaged: its CRC tag does not match (stored " + Hex32(c.storedCrc) +
                  ", computed " + Hex32(c.computedCrc) + ")"};
}

int CmdExtract(const std::vector<std::string>& args, std::ostream& out) {
  const auto pos = Positionals(args, 2, "extract");
  std::string disk1 = pos[0];
  const fs::path dir = ToPath(pos[1]);
  // This is_regular_file throws filesystem_error on a system error, which RunVelpack catches as a
  // std::exception.
  if (!fs::is_regular_file(ToPath(disk1))) throw Failure{"cannot open " + disk1};
  // The relaunch layout's stub file: check it, then read its ".001" as the
  // second stage does.
  if (const TPackTrailer raw = ReadTrailer(disk1); IsRelaunchStub(disk1, raw)) {
    auto f = OpenReadFile(disk1);
    if (!f) throw Failure{"cannot open " + disk1};
    // The stub file's own checksum and CRC are checked here; the .001 file is left to RunUnPack.
    VerifyDisk(*f, disk1, raw);
    disk1 += ".001";
  }
  TPackageInfo info(disk1);
  if (!info.HasPackage()) throw Failure{disk1 + " holds no package"};
  std::error_code ec;
  // An existing non-folder at the target fails; otherwise the folder and any parents are made.
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) throw Failure{"not a folder: " + pos[1]};
  fs::create_directories(dir, ec);
  if (ec) throw Failure{"cannot create " + pos[1] + ": " + ec.message()};

  UnPackInput in;
  in.disk1Path = disk1;
  in.targetFolder = PathText(dir);
  // Extracted names are converted with the code page disk 1's trailer states.
  const uint16_t codePage = info.Trailer().NameCodePage;
  BuilderHost host(dir, in.targetFolder, codePage, out);
  const UnPackResult res = RunUnPack(in, host);
  // A cancelled run is reported with the disk file DiskChange last asked for.
  if (res.cancelled) throw Failure{"disk file " + host.missing + " is missing"};
  // A failing checksum is reported before any write failure the host recorded.
  if (!res.checksumPassed) throw Failure{res.problem};
  if (!host.failure.empty()) throw Failure{host.failure};
  out << "velpack: extracted " << host.files << " records into " << pos[1] << "\n";
  out << "launch: " << (res.launchTarget.empty() ? "(none)" : NameText(res.launchTarget, codePage))
      << "\n";
  return kVelpackOk;
}

int CmdToken(const std::vector<std::string>& args, std::ostream& out) {
  ArgReader reader(args);
  std::string name, value;
  bool isSwitch = false;
  uint64_t seed = 0;
  bool haveSeed = false;
  while (reader.Next(name, value, isSwitch, {"--seed"})) {
    // Positional arguments are refused; a repeated --seed keeps the last.
    if (!isSwitch) throw UsageError{CommandUsage("token")};
    seed = ParseSeed(value);
    haveSeed = true;
  }
  if (!haveSeed) seed = RandomSeed();
  PackRng rng(seed);
  std::string token;
  // 36 letters, each 'a' plus a draw below 26, so the same seed gives the same token.
  for (int i = 0; i < 36; ++i)
    token += static_cast<char>('a' + rng.Below(26));
  out << token << "\n";
  return kVelpackOk;
}

int CmdInform(const std::vector<std::string>& args, std::ostream& out) {
  ArgReader reader(args);
  std::string name, value, token, outPath, contentPath;
  bool isSwitch = false, haveSeed = false;
  uint64_t seed = 0;
  int files = 0;
  while (reader.Next(name, value, isSwitch, {"--token", "--out", "--seed"})) {
    // Each positional replaces contentPath and is counted; any switch but --seed is --token or
    // --out, and a repeat keeps the last value.
    if (!isSwitch) {
      contentPath = value;
      ++files;
    } else if (name == "--seed") {
      seed = ParseSeed(value);
      haveSeed = true;
    } else {
      (name == "--token" ? token : outPath) = value;
    }
  }
  // Exactly one content file is allowed; a second positional makes files 2 and gives the usage
  // error.
  if (files != 1 || token.empty() || outPath.empty()) throw UsageError{CommandUsage("inform")};
  if (!IsValidToken(token))
    throw UsageError{"a token must be 36 lower-case letters, not \"" + token + "\""};
  std::string content;
  if (auto e = ReadWholeFile(contentPath, content); !e.empty()) throw Failure{e};
  // Without --seed a fresh random seed is drawn for the rng MakeInformText uses.
  if (!haveSeed) seed = RandomSeed();
  PackRng rng(seed);
  const std::string text = MakeInformText(token, content, rng);
  if (auto e = WriteWholeFile(outPath, text); !e.empty()) throw Failure{e};
  out << "velpack: wrote " << outPath << " (" << text.size()
      << " bytes); its size goes into SizeOfInformFile\n";
  return kVelpackOk;
}

int CmdKeygen(const std::vector<std::string>& args, std::ostream& out) {
  const auto pos = Positionals(args, 1, "keygen");
  std::error_code ec;
  // An existing path is refused before any key is made, so no key file is ever replaced.
  if (fs::exists(ToPath(pos[0]), ec))
    throw Failure{pos[0] + " exists; a signing key is never overwritten"};
  SigningKey key;
  if (auto e = GenerateSigningKey(key); !e.empty()) throw Failure{e};
  if (auto e = WriteWholeFile(pos[0], KeyFileText(key)); !e.empty()) throw Failure{e};
  // Only its owner may read it, where the file system can say so.
  fs::permissions(ToPath(pos[0]), fs::perms::owner_read | fs::perms::owner_write, ec);
  // The public key is printed as a PublicKey= line in lower-case hex.
  out << "PublicKey=" << HexLower(key.pub.data(), key.pub.size()) << "\n";
  return kVelpackOk;
}

int CmdSign(const std::vector<std::string>& args, std::ostream& out) {
  ArgReader reader(args);
  std::string name, value, keyPath, versionText, file;
  bool isSwitch = false;
  int files = 0;
  while (reader.Next(name, value, isSwitch, {"--key", "--version"})) {
    if (!isSwitch) {
      file = value;
      ++files;
    } else {
      (name == "--key" ? keyPath : versionText) = value;
    }
  }
  if (files != 1 || keyPath.empty() || versionText.empty()) throw UsageError{CommandUsage("sign")};
  // At most nine digits, so the stoull and stoll calls below cannot overflow; an empty text was
  // already refused.
  if (versionText.size() > 9 || versionText.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError{"--version needs the VersionNew number, not \"" + versionText + "\""};
  std::string keyText;
  if (auto e = ReadWholeFile(keyPath, keyText); !e.empty()) throw Failure{e};
  // A key file is a few short lines; anything over 4096 bytes is refused before parsing.
  if (keyText.size() > 4096) throw Failure{keyPath + ": not a velpack signing key"};
  SigningKey key;
  if (auto e = ParseKeyFile(keyText, key); !e.empty()) throw Failure{keyPath + ": " + e};
  // If FILE is a delta, the version signed must be the one it rebuilds; an unreadable FILE passes
  // here and fails in SignFile.
  if (auto f = OpenReadFile(file)) {
    DeltaHeader h;
    if (ReadDeltaHeader(*f, h) && h.toVersion != std::stoull(versionText))
      throw Failure{file + " is a delta to version " + std::to_string(h.toVersion) + ", not " +
                    versionText};
  }
  std::string signature;
  if (auto e = SignFile(key, file, std::stoll(versionText), signature); !e.empty())
    throw Failure{e};
  // The signature is printed as lower-case hex on its own line.
  out << signature << "\n";
  return kVelpackOk;
}

uint64_t VersionNumber(const std::string& text, const char* name) {
  // Empty, non-digit or longer than nine digits is refused, so the largest version is 999999999.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError{std::string(name) + " needs a version number (VersionNew), not \"" + text +
                     "\""};
  return std::stoull(text);
}

// The two files, --from, --to and --out of delta and apply.
struct DeltaArgs {
  std::vector<std::string> files;
  std::string outPath;
  uint64_t fromVersion = 0, toVersion = 0;
};

DeltaArgs ReadDeltaArgs(const std::vector<std::string>& args, const char* command) {
  ArgReader reader(args);
  std::string name, value, from, to;
  DeltaArgs a;
  bool isSwitch = false;
  while (reader.Next(name, value, isSwitch, {"--from", "--to", "--out"})) {
    // Positionals are collected; of the switches, whatever is neither --from nor --to is --out,
    // and a repeat keeps the last value.
    if (!isSwitch)
      a.files.push_back(value);
    else
      (name == "--from" ? from : name == "--to" ? to : a.outPath) = value;
  }
  // A missing --from or --to is caught by VersionNumber below, which refuses an empty text.
  if (a.files.size() != 2 || a.outPath.empty()) throw UsageError{CommandUsage(command)};
  a.fromVersion = VersionNumber(from, "--from");
  a.toVersion = VersionNumber(to, "--to");
  return a;
}

int CmdDelta(const std::vector<std::string>& args, std::ostream& out) {
  const DeltaArgs a = ReadDeltaArgs(args, "delta");
  const auto& files = a.files;
  const std::string& outPath = a.outPath;
  const uint64_t fromVersion = a.fromVersion, toVersion = a.toVersion;
  // Equal versions are refused too.
  if (fromVersion >= toVersion) throw UsageError{"--to must name a later version than --from"};
  std::string delta;
  DeltaStats stats;
  // MakeDelta builds the whole delta in memory before anything is written.
  if (auto e = MakeDelta(files[0], files[1], fromVersion, toVersion, delta, stats); !e.empty())
    throw Failure{e};
  if (auto e = WriteWholeFile(outPath, delta); !e.empty()) throw Failure{e};
  std::error_code ec;
  const auto full = fs::file_size(ToPath(files[1]), ec);
  out << "velpack: wrote " << outPath << " (" << delta.size() << " bytes";
  // The share is given only when NEW.exe's size is known and nonzero: a 50,000-byte delta of a
  // 2,000,000-byte setup prints 2.50 %.
  if (!ec && full)
    out << ", " << std::fixed << std::setprecision(2) << 100.0 * delta.size() / full << " % of "
        << files[1];
  out << "): " << stats.references << " records as they stand, " << stats.patches << " patched, "
      << stats.whole << " whole; it rebuilds " << stats.outputSize << " bytes\n"
      << "velpack: sign it with: velpack sign --key KEYFILE --version " << toVersion << " "
      << outPath << "\n";
  return kVelpackOk;
}

// The rebuilt setup, written to a file.
class FileOut : public IUnPackOut {
public:
  explicit FileOut(const std::string& path) : f_(ToPath(path), std::ios::binary) {}
  bool Write(const char* p, size_t n) override {
    f_.write(p, static_cast<std::streamsize>(n));
    return static_cast<bool>(f_);
  }
  bool Finish(uint32_t) override {
    f_.close();
    return !f_.fail();
  }

private:
  std::ofstream f_;
};

int CmdApply(const std::vector<std::string>& args, std::ostream& out) {
  const DeltaArgs a = ReadDeltaArgs(args, "apply");
  const auto& files = a.files;
  const std::string& outPath = a.outPath;
  const uint64_t fromVersion = a.fromVersion, toVersion = a.toVersion;
  auto source = OpenReadFile(files[0]);
  auto delta = OpenReadFile(files[1]);
  // Names the source when it failed to open, else the delta.
  if (!source || !delta) throw Failure{"cannot open " + files[source ? 1 : 0]};
  const std::string temp = outPath + ".part";
  std::string e;
  {
    FileOut o(temp);
    e = ApplyDelta(*delta, *source, fromVersion, toVersion, o);
    if (!o.Finish(0) && e.empty()) e = "cannot write " + temp;
  }
  std::error_code ec;
  // Only a complete rebuild reaches OUT: it is written as OUT.part and renamed; on any error the
  // part file is removed.
  if (e.empty()) fs::rename(ToPath(temp), ToPath(outPath), ec);
  if (!e.empty() || ec) {
    fs::remove(ToPath(temp), ec);
    throw Failure{files[1] + ": " + (e.empty() ? "cannot write " + outPath : e)};
  }
  out << "velpack: rebuilt " << outPath << " (version " << toVersion << ")\n";
  return kVelpackOk;
}

// --help or -h before any "--".
bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    // A "--help" after "--" is a positional argument, not a request for help.
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

} // namespace

int RunVelpack(const std::vector<std::string>& args, const std::string& programPath,
               std::ostream& out, std::ostream& err) {
  try {
    if (args.empty()) throw UsageError{"no command given (try velpack --help)"};
    // The first argument names the command; the rest go to it.
    const std::string cmd = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Bare help and --help show the whole list; help with one known command shows that command's
    // help.
    if (cmd == "--help" || cmd == "-h" || (cmd == "help" && rest.empty())) {
      out << VelpackHelp();
      return kVelpackOk;
    }
    if (cmd == "help") {
      if (rest.size() != 1 || CommandHelp(rest[0]).empty())
        throw UsageError{"usage: velpack help COMMAND (one of the commands velpack --help lists)"};
      out << CommandHelp(rest[0]);
      return kVelpackOk;
    }
    // A known command, recognized by having help text, shows its help when --help or -h appears
    // among its arguments, before any of its checks run.
    if (!CommandHelp(cmd).empty() && AsksForHelp(rest)) {
      out << CommandHelp(cmd);
      return kVelpackOk;
    }
    // Version is checked after help, so "version --help" prints the version, since CommandHelp
    // does not know "version".
    if (cmd == "--version" || cmd == "version") {
      out << "velpack " << VEL_VERSION_TEXT << "\n";
      return kVelpackOk;
    }
    if (cmd == "build") return CmdBuild(rest, programPath, out, err);
    if (cmd == "inspect") return CmdInspect(rest, out);
    if (cmd == "extract") return CmdExtract(rest, out);
    if (cmd == "token") return CmdToken(rest, out);
    if (cmd == "inform") return CmdInform(rest, out);
    if (cmd == "keygen") return CmdKeygen(rest, out);
    if (cmd == "sign") return CmdSign(rest, out);
    if (cmd == "delta") return CmdDelta(rest, out);
    if (cmd == "apply") return CmdApply(rest, out);
    if (cmd == "sign-info") return CmdSignInfo(rest, out, err);
    if (cmd == "verify") return CmdVerify(rest, out);
    throw UsageError{"unknown command " + cmd + " (try velpack --help)"};
  } catch (const UsageError& e) {
    // Standard output is flushed first so the error line follows anything already printed.
    out.flush();
    err << "velpack: error: " << e.message << "\n";
  } catch (const Failure& e) {
    out.flush();
    err << "velpack: error: " << e.message << "\n";
  } catch (const std::exception& e) {
    // Other exceptions, such as those thrown by the library's string and file functions, end the
    // run the same way.
    out.flush();
    err << "velpack: error: " << e.what() << "\n";
  }
  return kVelpackError;
}

int VelpackMain(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunVelpack(args, VelpackProgramPath(argc > 0 ? argv[0] : nullptr), std::cout, std::cerr);
}
