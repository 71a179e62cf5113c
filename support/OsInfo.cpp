/*
 * Turns a Windows version record into a short release name with a one-bit code, using lookup
 * tables by "major.minor" text. It also replaces a reported version with kernel32's product
 * version, and tests for Windows 8 or later. OsNameFor fills the name in three passes: the base NT
 * table, then WOW64 and server overrides on top.
 */
#include "support/OsInfo.h"

#include "support/Utils.h"
#include "support/PipeList.h"

namespace {

struct Release {
  const char* version;
  const char* name;
  uint32_t code;
};

// Each code is a distinct power of two, so releases can be combined into a bit mask.
constexpr Release kNtReleases[] = {
    {"4.0", "NT", 8},    {"5.0", "2000", 16},    {"5.1", "XP", 32},
    {"5.2", "2003", 64}, {"6.0", "Vista", 128},  {"6.1", "7", 1024},
    {"6.2", "8", 32768}, {"6.3", "8.1", 262144}, {"10.0", "10", 2097152},
};

constexpr Release kWow64Releases[] = {
    {"5.2", "XP.64", 256},  {"6.0", "Vista.64", 512},  {"6.1", "7.64", 2048},
    {"6.2", "8.64", 65536}, {"6.3", "8.1.64", 524288}, {"10.0", "10.64", 4194304},
};

constexpr Release kServerWow64Releases[] = {
    {"6.0", "2008.64", 8192},
    {"6.1", "2008R2.64", 16384},
    {"6.2", "2012.64", 131072},
    {"6.3", "2012R2.64", 1048576},
};

// Takes the first entry whose version text matches exactly; on no match, out is left untouched so
// an earlier pass's name and code stand.
template <size_t N>
bool Lookup(const Release (&table)[N], const std::string& version, OsName& out) {
  for (const Release& r : table) {
    if (version == r.version) {
      out.name = r.name;
      out.code = r.code;
      return true;
    }
  }
  return false;
}

} // namespace

OsName OsNameFor(unsigned platformId, unsigned major, unsigned minor, unsigned build,
                 const std::string& servicePack, bool wow64, bool server) {
  OsName out;
  out.version = Cat({std::to_string(major), ".", std::to_string(minor)});
  out.build = build & 0xFFFF;
  out.servicePack = Trim(servicePack);
  if (platformId == OsPlatformWin32s) {
    out.name = "32S";
  } else if (platformId == OsPlatformWindows) {
    // Windows ME may report itself as 4.10 build 3000.
    if (out.version == "4.10" && out.build == 3000) out.version = "4.90";
    const std::string& v = out.version;
    if (v == "4.0") {
      out.name = "95";
      out.code = 1;
    } else if (v == "4.10") {
      out.name = "98";
      out.code = 2;
    } else if (v == "4.90") {
      out.name = "ME";
      out.code = 4;
    } else {
      out.name = "9x";
      out.code = 1;
    }
  } else if (platformId == OsPlatformNT) {
    // An unknown NT version gets NT 4's code 8.
    if (!Lookup(kNtReleases, out.version, out)) {
      out.name = "NTx";
      out.code = 8;
    }
    if (wow64) Lookup(kWow64Releases, out.version, out);
    // Passes override in turn; 6.1 with WOW64 on a server goes "7"/1024, then "7.64"/2048, then
    // "2008R2.64"/16384. Without WOW64 only 6.0 is renamed for servers; other server versions keep
    // the workstation name.
    if (server) {
      if (wow64) {
        Lookup(kServerWow64Releases, out.version, out);
      } else if (out.version == "6.0") {
        out.name = "2008";
        out.code = 4096;
      }
    }
  }
  return out;
}

OsVersionRecord CorrectOsVersion(const OsVersionRecord& reported,
                                 const std::string& kernelProductVersion) {
  OsVersionRecord rec = reported;
  // Without a readable kernel version the reported one is the better guess.
  if (rec.major >= 6 && rec.minor >= 3 && !kernelProductVersion.empty()) {
    const std::string list = Cat({".", kernelProductVersion, "."});
    auto item = [&](int i) {
      // A part that reads below 0 or above 0xFFFFFFFF becomes 0, as does one StrToInt64Def cannot
      // read.
      const int64_t v = StrToInt64Def(PipeList::Item(list, i), 0);
      return v < 0 || v > 0xFFFFFFFFLL ? 0u : static_cast<unsigned>(v);
    };
    rec.major = item(0);
    rec.minor = item(1);
    rec.build = item(2);
  }
  return rec;
}

bool IsWin8OrLaterVersion(unsigned platformId, unsigned major, unsigned minor) {
  if (platformId != OsPlatformNT) return false;
  // The minor number is read as decimals after the dot, and the small margin keeps 6.2 itself from
  // failing on rounding; 10.0 gives 10.0 and passes.
  const double v = ParseFloatDot(std::to_string(major) + "." + std::to_string(minor), 0);
  return v >= 6.2 - 1e-9;
}
