/*
 * Turns a package definition (an INI file) and command-line options into a BuildPlan, or into the
 * first error as a message string, where an empty string means success. MakeBuildPlan reads and
 * parses the definition and applies --set overrides. It then checks every section's keys and fills
 * the PackageInput: flags, disk size, name code page, address list, download block and execution
 * level. Next it resolves the stub, output and input paths, checks each file and the combinations
 * of settings, and collects non-fatal warnings. The helpers return an empty string on success and
 * a message otherwise.
 */
#include "tools/velpack/BuildDef.h"

#include "package/RecordReader.h"
#include "support/Sha256.h"
#include "support/Utils.h"
#include "support/Files.h"
#include "support/PipeList.h"
#include "tools/velpack/FileTimes.h"
#include "tools/velpack/NameCodePage.h"
#include "tools/velpack/Paths.h"
#include "tools/velpack/PeImage.h"
#include "tools/velpack/Signing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads the file on every access, so thousands of inputs do not hold
// thousands of open handles.
class LazyReadFile : public IReadFile {
public:
  // The size is taken once at construction and never read again from disk; ReadAt opens the file
  // on each call and returns 0 bytes if it cannot be opened.
  LazyReadFile(std::string path, int64_t size) : path_(std::move(path)), size_(size) {}
  int64_t Size() override { return size_; }
  size_t ReadAt(int64_t off, void* buf, size_t n) override {
    auto f = OpenReadFile(path_);
    return f ? f->ReadAt(off, buf, n) : 0;
  }

private:
  std::string path_;
  int64_t size_;
};

// A repeatable key may appear any number of times in its section; every other key may appear at
// most once, compared without regard to letter case.
struct KeyRule {
  const char* name;
  bool repeatable;
};

// Only File is repeatable, so a definition can list several single files, while Folder may appear
// once.
const KeyRule kPackageKeys[] = {
    {"Stub", false},
    {"Output", false},
    {"Folder", false},
    {"File", true},
    {"Launch", false},
    {"LaunchArgs", false},
    {"AlwaysShowTempDrive", false},
    {"SpannedCdRelaunch", false},
    {"ActivityBar", false},
    {"AgentLog", false},
    {"LeaveSetupForAgent", false},
    {"DownloadMode", false},
    {"ConfirmDownload", false},
    {"MakeAgentCopy", false},
    {"AutoUpdateProg", false},
    {"DiskSize", false},
    {"FileNameCodePage", false},
    {"ExecutionLevel", false},
};
const KeyRule kAddressKeys[] = {
    {"UpdateLocation", false}, {"InfoFile", false},
    {"AgentProgram", false},   {"Token", false},
    {"Hide", false},           {"PublicKey", false},
    {"NextPublicKey", false},  {"AllowUnsignedUpdates", false},
};
const KeyRule kDownloadKeys[] = {
    {"Source", false}, {"SetupFile", false}, {"AlwaysDownload", false}, {"Token", false},
    {"Size", false},   {"Sha256", false},    {"SetupPath", false},
};

// sizeof counts the terminating zero, so the code below subtracts 1 to get the prefix length of 9.
const char kLanguagePrefix[] = "Language.";

std::string Where(const IniEntry& e) {
  return e.line ? "line " + std::to_string(e.line) + ": " : "--set: ";
}

// Each entry is matched against the allowed names, ignoring letter case. A non-repeatable key is
// compared only with the entries before it, so the second occurrence is the one reported, with its
// own line number. Returns an empty string when every key is allowed.
template <size_t N> std::string CheckKeys(const IniSection& s, const KeyRule (&keys)[N]) {
  for (size_t i = 0; i < s.entries.size(); ++i) {
    const IniEntry& e = s.entries[i];
    const KeyRule* rule = nullptr;
    for (const auto& k : keys)
      if (SameTextNoCase(k.name, e.key)) rule = &k;
    if (!rule) return Where(e) + "unknown key " + e.key + " in [" + s.name + "]";
    if (rule->repeatable) continue;
    for (size_t j = 0; j < i; ++j)
      if (SameTextNoCase(s.entries[j].key, e.key))
        return Where(e) + "key " + e.key + " appears twice in [" + s.name + "]";
  }
  return {};
}

// A null section yields null, so callers can pass the result of ini.Find for a section the
// definition does not have; the first matching entry wins.
const IniEntry* FindKey(const IniSection* s, const std::string& key) {
  if (!s) return nullptr;
  for (const auto& e : s->entries)
    if (SameTextNoCase(e.key, key)) return &e;
  return nullptr;
}

// A missing key and an empty value both give an empty string.
std::string Value(const IniSection* s, const std::string& key) {
  const IniEntry* e = FindKey(s, key);
  return e ? e->value : std::string();
}

// Absent or empty = false.
std::string BoolValue(const IniSection* s, const std::string& key, bool& out) {
  out = false;
  const IniEntry* e = FindKey(s, key);
  if (!e || e->value.empty()) return {};
  const std::string v = e->value;
  // Matching ignores case, so "Yes" or "ON" set true and "off" returns with false; any other text,
  // such as "2", leaves out false and produces the error.
  for (const char* t : {"1", "yes", "true", "on"})
    if (SameTextNoCase(v, t)) out = true;
  for (const char* f : {"0", "no", "false", "off"})
    if (SameTextNoCase(v, f)) return {};
  if (out) return {};
  return Where(*e) + key + " must be 0 or 1, not \"" + v + "\"";
}

// Relative paths of the definition are taken from the definition's folder.
std::string Resolve(const fs::path& base, const std::string& p) {
  // An empty value stays empty, so an absent key is not turned into the definition's folder.
  if (p.empty()) return p;
  const fs::path path = ToPath(p);
  // For example, base C:\defs and "..\out\a.exe" give C:\out\a.exe, while an absolute path is only
  // normalized.
  return PathText((path.is_absolute() ? path : base / path).lexically_normal());
}

// Item 5 of the download block from Sha256= and SetupPath=. The setup file
// itself gives its digest and size, and must carry the download token the
// stub will compare, or every user's download would be refused.
std::string ReadSetupFile(const IniSection* down, const fs::path& base,
                          std::array<std::string, 6>& download) {
  // A Sha256 given in the definition is checked for form and stored in lower case; without a
  // SetupPath, that value is all this function records.
  const std::string given = Value(down, "Sha256");
  if (!given.empty()) {
    if (!IsSha256Hex(given))
      return "[Download] Sha256 must be 64 hex digits, not \"" + given + "\"";
    download[kSetupSha256] = given;
    for (char& c : download[kSetupSha256])
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const std::string path = Resolve(base, Value(down, "SetupPath"));
  if (path.empty()) return {};

  std::error_code ec;
  const fs::path p = ToPath(path);
  if (!fs::is_regular_file(p, ec)) return "[Download] SetupPath: setup file not found: " + path;
  const auto size = fs::file_size(p, ec);
  // The digest is computed only when the size could be read; an empty digest from either step
  // gives the read error.
  const std::string digest = ec ? std::string() : Sha256OfFile(path);
  if (digest.empty()) return "[Download] SetupPath: cannot read the setup file " + path;
  if (!given.empty() && !SameSha256Hex(given, digest))
    return "[Download] Sha256 differs from the SHA-256 of the setup file " + path + " (" + digest +
           ")";
  // The digest of the file itself is what gets stored, and it replaces any given value it matched.
  download[kSetupSha256] = digest;

  // A Size from the definition must equal the file's byte count exactly as digits, for example
  // "1048576"; an empty Size is filled in from the file.
  const std::string actualSize = std::to_string(size);
  if (download[kSetupSize].empty())
    download[kSetupSize] = actualSize;
  else if (download[kSetupSize] != actualSize)
    return "[Download] Size is " + download[kSetupSize] + " but the setup file " + path + " has " +
           actualSize + " bytes";

  // The token check below needs a download token to compare against the one the setup file
  // carries.
  if (download[kDownloadToken].empty()) return "[Download] SetupPath needs a [Download] Token";
  const TPackageInfo setup(path);
  if (!setup.HasPackage()) return "the setup file " + path + " carries no package";
  if (setup.DownloadToken() != download[kDownloadToken])
    return "the setup file " + path +
           " carries a different download token than [Download] Token, so the stub would refuse "
           "it";
  return {};
}

// Whether the records of a package file (its first disk) hold a file of
// this name, in any letter case.
bool PackageHoldsFile(const std::string& path, const std::string& name) {
  // This sink only notes names; Data and EndFile accept and skip the contents, and BeginFile keeps
  // returning true so the reader can continue.
  struct Names : IRecordSink {
    const std::string& want;
    bool found = false;
    explicit Names(const std::string& w) : want(w) {}
    bool BeginFile(const RecordHeader& h) override {
      found = found || SameTextNoCase(h.name, want);
      return true;
    }
    bool Data(const char*, size_t) override { return true; }
    bool EndFile() override { return true; }
  } names(name);
  auto f = OpenReadFile(path);
  if (!f) return false;
  const TPackageInfo info(*f);
  // Records are read from the trailer's PackageStart up to the package end minus the trailer. The
  // scan stops at the first match or at the first record that does not read Ok. A file that cannot
  // be opened counts as not holding the name.
  const int64_t end = GetPackageEnd(*f) - kTrailerSize;
  for (int64_t pos = info.Trailer().PackageStart; pos < end && !names.found;) {
    const RecordResult r = ReadRecord(*f, pos, end, names);
    if (r.status != RecordStatus::Ok) break;
    pos = r.next;
  }
  return names.found;
}

// A plain file is added as given. A folder adds its direct entries, and any subfolder or other
// non-regular entry rejects the whole folder. Entries are collected in a separate list first, so
// files is unchanged when a folder fails.
std::string AddInput(const std::string& input, std::vector<std::string>& files) {
  std::error_code ec;
  const fs::file_status st = fs::status(ToPath(input), ec);
  if (ec || !fs::exists(st)) return "input not found: " + input;
  if (fs::is_regular_file(st)) {
    files.push_back(input);
    return {};
  }
  if (!fs::is_directory(st)) return "not a file or folder: " + input;
  std::vector<std::string> found;
  // The loop ends on the first listing error, and the check after the loop reports it.
  for (fs::directory_iterator it(ToPath(input), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string p = PathText(it->path());
    if (it->is_directory(ec))
      return "subfolders cannot be packaged (records hold plain file names): " + p;
    if (!it->is_regular_file(ec)) return "not a regular file: " + p;
    found.push_back(p);
  }
  if (ec) return "cannot list " + input + ": " + ec.message();
  files.insert(files.end(), found.begin(), found.end());
  return {};
}

// A setup installs the publisher's own agent file (signed, say) when its
// payload holds one under the agent's name: it must be the very agent the
// setup would have written, or installs would talk to another server, trust
// another key or stop at every log-on to ask for rights.
std::string CheckPrebuiltAgent(const std::string& path, const PackageInput& setup) {
  const std::string name = PathText(ToPath(path).filename());
  auto f = OpenReadFile(path);
  // When the file cannot be opened, a default TPackageInfo stands in for it, and the
  // AutoUpdateProg check decides the result.
  const TPackageInfo agent = f ? TPackageInfo(*f) : TPackageInfo();
  if (!agent.AutoUpdateProg())
    return "the payload's " + name +
           " is the agent's name (AgentProgram) but no agent package: build it with velpack "
           "and AutoUpdateProg=1, or leave it out and the setup writes one";
  // Each Address item of the setup is compared as text with what the agent package carries. Hide
  // is compared as "1" or "0", the same form MakeBuildPlan stores for the setup. The first
  // difference is reported.
  const struct {
    const char* key;
    std::string setup, agent;
  } items[] = {
      {"UpdateLocation", setup.address[kUpdateLocation], agent.UpdateLocation()},
      {"InfoFile", setup.address[kInfoFile], PipeList::Item(agent.AddressList(), kInfoFile)},
      {"AgentProgram", setup.address[kAgentProgram], agent.AgentProgramName()},
      {"Token", setup.address[kPackageToken], agent.PackageToken()},
      {"Hide", setup.address[kHideFlag], agent.Hide() ? "1" : "0"},
      {"PublicKey", setup.address[kPublicKey], agent.PublicKey()},
      {"NextPublicKey", setup.address[kNextPublicKey], agent.NextPublicKey()},
  };
  for (const auto& item : items)
    if (item.setup != item.agent)
      return "the payload's agent " + name + " has another [Address] " + item.key + " (\"" +
             item.agent + "\") than this setup (\"" + item.setup +
             "\"): build both from one [Address] section";
  // An agent whose manifest states no level, or asInvoker, passes.
  const std::string level = RequestedExecutionLevel(ReadManifest(*f, ReadPeFacts(*f)));
  if (!level.empty() && level != kExecutionLevels[0])
    return "the payload's agent " + name + " requests " + level +
           ": an agent starts at every log-on and must never ask for rights";
  return {};
}

// What the launch target's manifest asks for, and what that means next to
// an asInvoker package: either way Windows elevates the engine alone, which
// then runs out of a folder the user can write.
std::string EngineLevelWarning(const std::string& path, const std::string& packageLevel) {
  auto f = OpenReadFile(path);
  // Only asInvoker packages are checked; for an elevated package, or a file that cannot be opened,
  // there is no warning.
  if (!f || packageLevel != kExecutionLevels[0]) return {};
  const PeFacts facts = ReadPeFacts(*f);
  const std::string level = RequestedExecutionLevel(ReadManifest(*f, facts));
  const std::string name = PathText(ToPath(path).filename());
  const char* const kThen =
      ", and the elevated engine then runs out of a folder the user can write, where anything "
      "running as the user can change its files first";
  if (level == "requireAdministrator")
    return "the launch target " + name +
           " requires administrator rights (its manifest) but the package is asInvoker: Windows "
           "asks for them only when the engine starts" +
           kThen + "; set [Package] ExecutionLevel=requireAdministrator";
  // Installer detection: a 32-bit program that states no level is elevated
  // when its name says it installs.
  std::string lower = name;
  // The name is lowered for the word search, so "MySetup.exe" matches "setup". A 32-bit target
  // with no stated level is the only case checked here; any other level, such as highestAvailable,
  // gives no warning.
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (facts.is32Bit && level.empty())
    for (const char* word : {"setup", "install", "update", "patch"})
      if (lower.find(word) != std::string::npos)
        return "the launch target " + name + " states no execution level and its name holds \"" +
               word +
               "\": Windows' installer detection asks for administrator rights when it "
               "starts" +
               kThen +
               "; give it a manifest with requestedExecutionLevel, or set "
               "[Package] ExecutionLevel=requireAdministrator";
  return {};
}

} // namespace

// Index 0, asInvoker, is the default level and the one the checks compare against to decide
// whether a package is elevated.
const char* const kExecutionLevels[3] = {"asInvoker", "highestAvailable", "requireAdministrator"};

// A token must be exactly 36 characters, each from 'a' to 'z'. An empty string fails here, so
// callers test for emptiness first.
bool IsValidToken(const std::string& token) {
  return token.size() == 36 &&
         std::all_of(token.begin(), token.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string MakeBuildPlan(const BuildOptions& options, BuildPlan& plan) {
  // The plan is reset first, so a failed call leaves no fields from an earlier plan.
  plan = BuildPlan();
  if (options.defPath.empty()) return "no package definition (--def FILE.ini)";
  std::string text;
  if (auto e = ReadWholeFile(options.defPath, text); !e.empty())
    return "cannot read the package definition " + options.defPath;
  IniFile ini;
  if (auto e = ParseIni(text, ini); !e.empty()) return options.defPath + ": " + e;
  // Overrides are applied before any check, so --set values pass through the same key and value
  // rules as the file's own.
  for (const auto& set : options.sets)
    if (auto e = ApplyIniSet(ini, set); !e.empty()) return e;

  const fs::path base = fs::absolute(ToPath(options.defPath)).parent_path();
  const IniSection* pkg = ini.Find("Package");
  const IniSection* addr = ini.Find("Address");
  const IniSection* down = ini.Find("Download");
  PackageInput& input = plan.input;

  // Package, Address and Download have fixed key lists. A section named "Language." plus at least
  // one more character becomes a language, keeping all its entries in order without checks. Any
  // other section name is an error.
  for (const auto& s : ini.sections) {
    std::string e;
    if (SameTextNoCase(s.name, "Package"))
      e = CheckKeys(s, kPackageKeys);
    else if (SameTextNoCase(s.name, "Address"))
      e = CheckKeys(s, kAddressKeys);
    else if (SameTextNoCase(s.name, "Download"))
      e = CheckKeys(s, kDownloadKeys);
    else if (s.name.size() > sizeof kLanguagePrefix - 1 &&
             SameTextNoCase(s.name.substr(0, sizeof kLanguagePrefix - 1), kLanguagePrefix)) {
      PackLanguage lang;
      lang.name = s.name.substr(sizeof kLanguagePrefix - 1);
      for (const auto& entry : s.entries)
        lang.keys.emplace_back(entry.key, entry.value);
      input.languages.push_back(lang);
    } else
      e = "unknown section [" + s.name + "]";
    if (!e.empty()) return options.defPath + ": " + e;
  }

  // Flags.
  struct FlagKey {
    // The first five keys OR a bit into input.flags; the others set their own byte to 1.
    const char* key;
    uint8_t* byte;
    uint8_t bit;
  } flagKeys[] = {
      {"AlwaysShowTempDrive", &input.flags, kFlagAlwaysShowTempDrive},
      {"SpannedCdRelaunch", &input.flags, kFlagSpannedCdRelaunch},
      {"ActivityBar", &input.flags, kFlagActivityBar},
      {"AgentLog", &input.flags, kFlagAgentLog},
      {"LeaveSetupForAgent", &input.flags, kFlagLeaveSetup},
      {"DownloadMode", &input.downloadMode, 1},
      {"ConfirmDownload", &input.confirmDownload, 1},
      {"MakeAgentCopy", &input.makeAgentCopy, 1},
      {"AutoUpdateProg", &input.autoUpdateProg, 1},
  };
  // Any key with a value other than the accepted words stops the build; keys that are absent or
  // empty leave their bit clear.
  for (auto& f : flagKeys) {
    bool on = false;
    if (auto e = BoolValue(pkg, f.key, on); !e.empty()) return options.defPath + ": " + e;
    if (on) *f.byte |= f.bit;
  }

  // Spanning: bytes per disk file, 0 or absent = one file.
  if (const IniEntry* e = FindKey(pkg, "DiskSize"); e && !e->value.empty()) {
    // At most 18 digits keeps std::stoll below its overflow limit; an absent or empty DiskSize
    // leaves the default.
    const std::string& v = e->value;
    if (v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
      return options.defPath + ": " + Where(*e) + "DiskSize must be a number of bytes, not \"" + v +
             "\"";
    input.diskSize = std::stoll(v);
  }

  input.nameCodePage = kDefaultNameCodePage;
  if (const IniEntry* e = FindKey(pkg, "FileNameCodePage"); e && !e->value.empty()) {
    const std::string& v = e->value;
    // Allowing at most 5 digits means std::stoi sees only short digit strings, and IsNameCodePage
    // then accepts only the listed pages.
    if (v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos ||
        !IsNameCodePage(std::stoi(v)))
      return options.defPath + ": " + Where(*e) +
             "FileNameCodePage must be one of 1250, 1251, 1252, 1253, 1254, 932, 936, 949, 950, "
             "not \"" +
             v + "\"";
    input.nameCodePage = static_cast<uint16_t>(std::stoi(v));
  }

  // Address list and download block.
  input.address[kUpdateLocation] = Value(addr, "UpdateLocation");
  input.address[kInfoFile] = Value(addr, "InfoFile");
  input.address[kAgentProgram] = Value(addr, "AgentProgram");
  input.address[kPackageToken] = Value(addr, "Token");
  input.address[kPublicKey] = Value(addr, "PublicKey");
  input.address[kNextPublicKey] = Value(addr, "NextPublicKey");
  // Both keys, when present, must decode from hex and pass CheckPublicKey; an empty key is skipped
  // here.
  for (const auto& [item, name] :
       {std::pair{kPublicKey, "PublicKey"}, std::pair{kNextPublicKey, "NextPublicKey"}}) {
    const std::string& key = input.address[item];
    if (key.empty()) continue;
    std::array<uint8_t, kPublicKeyBytes> pub{};
    if (!HexToBytes(key, pub.data(), pub.size()))
      return options.defPath + ": [Address] " + name + " must be 128 hex digits (velpack keygen)";
    if (auto e = CheckPublicKey(pub); !e.empty())
      return options.defPath + ": [Address] " + name + ": " + e;
  }
  if (input.address[kPublicKey].empty() && !input.address[kNextPublicKey].empty())
    return options.defPath + ": [Address] NextPublicKey needs a PublicKey beside it";
  // This one flag is reused below for Hide and AlwaysDownload.
  bool on = false;
  // Whoever answers a keyless agent's requests runs programs on every
  // install: only a definition that says so builds one.
  bool unsigned_ = false;
  // Without PublicKey, an agent, or a setup that writes one, is built only when
  // AllowUnsignedUpdates is set.
  if (auto e = BoolValue(addr, "AllowUnsignedUpdates", unsigned_); !e.empty())
    return options.defPath + ": " + e;
  // A setup that writes an agent copy makes the same agent.
  if ((input.autoUpdateProg || input.makeAgentCopy) && input.address[kPublicKey].empty() &&
      !unsigned_)
    return options.defPath + ": " +
           (input.autoUpdateProg ? "an agent package (AutoUpdateProg=1)"
                                 : "a setup that writes an agent (MakeAgentCopy=1)") +
           " needs [Address] PublicKey (velpack keygen), "
           "or AllowUnsignedUpdates=1 to take unsigned updates";
  // Hide is stored as the text "1" or "0" in the address list.
  if (auto e = BoolValue(addr, "Hide", on); !e.empty()) return options.defPath + ": " + e;
  input.address[kHideFlag] = on ? "1" : "0";
  input.hasDownloadBlock = down != nullptr;
  if (down) {
    input.download[kDownloadSource] = Value(down, "Source");
    input.download[kSetupFile] = Value(down, "SetupFile");
    if (auto e = BoolValue(down, "AlwaysDownload", on); !e.empty())
      return options.defPath + ": " + e;
    input.download[kAlwaysDownload] = on ? "1" : "0";
    input.download[kDownloadToken] = Value(down, "Token");
    input.download[kSetupSize] = Value(down, "Size");
    const std::string& size = input.download[kSetupSize];
    // std::all_of is true for an empty string, so an absent Size passes and may be filled in from
    // the setup file.
    if (!std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return options.defPath + ": [Download] Size must be a number of bytes, not \"" + size + "\"";
  }
  // Both tokens are checked before ReadSetupFile, so it compares the setup file against a token of
  // valid form.
  for (const std::string* token : {&input.address[kPackageToken], &input.download[kDownloadToken]})
    if (!token->empty() && !IsValidToken(*token))
      return "a token must be 36 lower-case letters, not \"" + *token + "\"";
  if (down)
    if (auto e = ReadSetupFile(down, base, input.download); !e.empty())
      return options.defPath + ": " + e;
  // A download stub must carry a token to check the setup it fetches.
  if (input.downloadMode && (!down || input.download[kDownloadToken].empty()))
    return "DownloadMode needs a [Download] section with a Token";
  // The download stub writes its agent first and the setup file's records
  // go into the same folder: a record of that name would be added to it.
  if (input.downloadMode && input.makeAgentCopy && !input.address[kAgentProgram].empty() &&
      !Value(down, "SetupPath").empty() &&
      PackageHoldsFile(Resolve(base, Value(down, "SetupPath")), input.address[kAgentProgram]))
    return options.defPath + ": the setup file carries the agent " + input.address[kAgentProgram] +
           " itself: set MakeAgentCopy=0 here, or the download stub's own agent and that file "
           "would be written into one";

  plan.executionLevel = kExecutionLevels[0];
  // The value is matched ignoring case but stored in canonical spelling, so "REQUIREADMINISTRATOR"
  // becomes "requireAdministrator".
  if (const IniEntry* e = FindKey(pkg, "ExecutionLevel"); e && !e->value.empty()) {
    plan.executionLevel.clear();
    for (const char* level : kExecutionLevels)
      if (SameTextNoCase(e->value, level)) plan.executionLevel = level;
    if (plan.executionLevel.empty())
      return options.defPath + ": " + Where(*e) +
             "ExecutionLevel must be asInvoker, highestAvailable or requireAdministrator, not \"" +
             e->value + "\"";
  }
  const bool elevated = plan.executionLevel != kExecutionLevels[0];
  if (elevated && input.autoUpdateProg)
    return options.defPath +
           ": an agent package (AutoUpdateProg=1) is always asInvoker: it starts at every log-on "
           "and must never ask for rights (ExecutionLevel=" +
           plan.executionLevel + ")";

  // Stub and output.
  plan.stubPath = !options.stubPath.empty() ? options.stubPath
                  : !Value(pkg, "Stub").empty()
                      ? Resolve(base, Value(pkg, "Stub"))
                      : PathText(ToPath(options.programDir) / "velstub.exe");
  // As with the stub above, the command-line path comes first. Otherwise Output= is resolved
  // against the definition's folder; the stub falls back to velstub.exe in the program folder.
  plan.outPath = !options.outPath.empty() ? options.outPath : Resolve(base, Value(pkg, "Output"));
  if (plan.outPath.empty()) return "no output file (--out FILE or Output= in [Package])";

  // Inputs.
  std::vector<std::string> inputs = options.inputs;
  // Folder and File entries from the definition are used only when the command line names no
  // inputs, and in the order the definition lists them.
  if (inputs.empty() && pkg) {
    for (const auto& e : pkg->entries)
      if ((SameTextNoCase(e.key, "Folder") || SameTextNoCase(e.key, "File")) && !e.value.empty())
        inputs.push_back(Resolve(base, e.value));
  }
  std::vector<std::string> files;
  for (const auto& in : inputs)
    if (auto e = AddInput(in, files); !e.empty()) return e;
  // Sorting compares only the file names, so C:\b\a.txt comes before C:\a\b.txt, and the package
  // order does not depend on which folder a file came from.
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return PathText(ToPath(a).filename()) < PathText(ToPath(b).filename());
  });
  if (input.downloadMode && !files.empty())
    return "a DownloadMode package carries no files, but inputs were given";
  // An agent extracts nothing: it may carry no files.
  if (!input.downloadMode && !input.autoUpdateProg && files.empty()) return "no files to package";

  const std::string launch = Value(pkg, "Launch");
  const std::string launchArgs = Value(pkg, "LaunchArgs");
  if (launch.empty() && !launchArgs.empty()) return "LaunchArgs without Launch";
  bool launchFound = false;
  // plan.inputFiles is kept index for index with input.files; the agent lookup and the launch
  // warnings below depend on that. The launch target matches either the file's own name or its
  // code-page name.
  for (const auto& path : files) {
    PackFile f;
    const std::string name = PathText(ToPath(path).filename());
    const std::string cp = std::to_string(input.nameCodePage);
    // The stored name is the code-page form, so a name with characters outside that page stops the
    // build rather than being written wrongly.
    if (!NameToCodePage(name, input.nameCodePage, f.name))
      return "the file name " + name + " cannot be written in code page " + cp +
             " (FileNameCodePage): " + path;
    if (!IsPlainFileName(f.name))
      return "not a usable file name on Windows (in code page " + cp + "): " + path;
    std::error_code ec;
    const auto size = fs::file_size(ToPath(path), ec);
    if (ec) return "cannot read " + path;
    f.dosTime = DosTimeOfFile(path);
    // Contents are read only when the package is written; the size recorded here is the one from
    // this moment.
    f.content = std::make_shared<LazyReadFile>(path, static_cast<int64_t>(size));
    if (!launch.empty() && (SameTextNoCase(name, launch) || SameTextNoCase(f.name, launch))) {
      f.launch = true;
      f.launchArgs = launchArgs;
      launchFound = true;
    }
    input.files.push_back(f);
    plan.inputFiles.push_back(path);
  }
  if (!launch.empty() && !launchFound)
    return "the launch target " + launch + " is not among the files";

  // The setup copies itself whole beside its files and names the copy in
  // the agent's settings file among them.
  if (input.flags & kFlagLeaveSetup) {
    // The first kind that applies is the one named; any kind at all rejects LeaveSetupForAgent.
    const char* kind = input.downloadMode     ? "a download stub (DownloadMode=1)"
                       : input.autoUpdateProg ? "an agent package (AutoUpdateProg=1)"
                       : input.diskSize > 0   ? "a setup on several disks (DiskSize)"
                                              : nullptr;
    if (kind) return options.defPath + ": LeaveSetupForAgent=1 cannot be used in " + kind;
    const std::string& infoFile = input.address[kInfoFile];
    // The settings file's name is derived from InfoFile with ".original" appended, and it must be
    // among the packaged files under that name, ignoring case.
    const std::string settings = FileNameWithoutExt(infoFile, true) + ".original";
    bool found = false;
    for (const PackFile& f : input.files)
      found |= SameTextNoCase(f.name, settings);
    if (infoFile.empty() || !found)
      return options.defPath +
             ": LeaveSetupForAgent=1 needs the agent's settings file among the files (" +
             (infoFile.empty() ? std::string("[Address] InfoFile names it") : settings) + ")";
  }

  if (input.makeAgentCopy) {
    const std::string& agent = input.address[kAgentProgram];
    // The loop does not stop at a match, so the last file carrying the agent's name becomes the
    // prebuilt agent.
    for (size_t i = 0; i < input.files.size(); ++i)
      if (!agent.empty() && SameTextNoCase(input.files[i].name, agent))
        plan.prebuiltAgent = plan.inputFiles[i];
    if (!plan.prebuiltAgent.empty()) {
      if (auto e = CheckPrebuiltAgent(plan.prebuiltAgent, input); !e.empty())
        return options.defPath + ": " + e;
      // The setup installs that file as it is and writes none of its own.
      input.makeAgentCopy = 0;
    } else if (elevated) {
      // The written agent is a copy of this program, manifest and all.
      return options.defPath +
             ": a setup that writes its agent (MakeAgentCopy=1) gives it its own level, and an "
             "agent must never ask for rights: build the agent with velpack (AutoUpdateProg=1) "
             "and put it " +
             (input.downloadMode ? "into the full setup's files, with MakeAgentCopy=0 here"
                                 : "into the files as " + agent) +
             ", or keep ExecutionLevel=asInvoker";
    }
  }
  // Launch targets only add warnings; a warning never stops the build.
  for (size_t i = 0; i < input.files.size(); ++i)
    if (input.files[i].launch)
      if (auto w = EngineLevelWarning(plan.inputFiles[i], plan.executionLevel); !w.empty())
        plan.warnings.push_back(w);

  // A given seed makes the build repeatable. Otherwise two random_device draws are combined into
  // 64 bits and mixed with the steady clock.
  if (options.haveSeed) {
    input.seed = options.seed;
  } else {
    std::random_device rd;
    input.seed = (uint64_t(rd()) << 32 ^ rd()) ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return {};
}

std::string SharedAgentNameWarning(const std::string& agentProgram) {
  // The last one is the example definition's, which gets copied too.
  static const char* const kShared[] = {"AutoUpdate.exe", "Agent.exe", "Update.exe", "Updater.exe",
                                        "SampleProductAgent.exe"};
  // The name is trimmed and compared ignoring case, so " agent.EXE" matches; an empty or unlisted
  // name gives no warning.
  const std::string name = Trim(agentProgram);
  for (const char* shared : kShared)
    if (SameTextNoCase(name, shared))
      return "AgentProgram=" + name +
             " is a name many publishers use; name the agent after your product "
             "(e.g. MyProductUpdate.exe) so that products find their own agent";
  return {};
}
