/*
 * Builds the portable texts of the setup driver: the temporary folder name, megabyte counts, the
 * temp-drive question, the engine command line and the download address. Each function only works
 * on strings; the question's wording comes from the caller's language lookup.
 */
#include "setup/StubSetup.h"

#include "support/Files.h"
#include "support/Utils.h"

#include <cctype>
#include <cstdio>

std::string PrimaryTempFolderName(unsigned dosDateTime) {
  // Only the low 16 bits, the time word of a packed DOS date-time, name the folder; for example
  // 0x5A3C1234 gives "SETUP_4660".
  return "SETUP_" + std::to_string(dosDateTime & 0xFFFFu);
}

std::string MegabytesText(double bytes) {
  double mb = bytes > 0 ? bytes / 1048576.0 : 0.0;
  return FixedText(mb, mb > 10 ? 1 : mb >= 1 ? 2 : 3);
}

std::string TempDriveQuestionText(const std::string& folder, bool alwaysAsk, double need,
                                  double freeBytes, const LangTextFn& text) {
  std::string drive;
  if (!folder.empty())
    drive = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])))) +
            ":";
  std::string q;
  if (alwaysAsk) q = text("s2", "Velkor will extract files to your Temp Drive (<DRIVE>)<P>");
  // s3 replaces s2 rather than adding to it, and a need equal to the free bytes already counts as
  // too little space.
  if (need >= freeBytes) q = text("s3", "Limited Free Space on your Temp Drive! (<DRIVE>)<P>");
  if (q.empty()) return q;
  q += text("s4", "<P>Estimated space required on your Temp drive is: <T>  <SPACE_REQ> MB<P>");
  q += text("s5", "Free space available on your Temp drive is: <T>  <SPACE_AVAIL> MB<P>");
  q += text("s6", "<P>Continue with Setup?<P>");
  q = ReplaceText(q, "<DRIVE>", drive);
  q = ReplaceText(q, "<SPACE_REQ>", MegabytesText(need));
  return ReplaceText(q, "<SPACE_AVAIL>", MegabytesText(freeBytes));
}

namespace {

// Removes the first segment that starts with name, from its "/" up to the
// next "/" or the end.
std::string CutSegment(const std::string& text, const std::string& name) {
  const size_t at = text.find(name);
  if (at == std::string::npos) return text;
  // The search starts after the option's own "/", so the cut runs up to the next option; for
  // example "a /SpanCdLvl=2 /x" becomes "a /x".
  size_t end = text.find('/', at + 1);
  if (end == std::string::npos) end = text.size();
  return text.substr(0, at) + text.substr(end);
}

} // namespace

std::string EngineCommandLine(const EngineCommandInput& in) {
  const size_t star = in.launchTarget.find('*');
  // Without a "*", npos makes the whole name the target and adds no arguments of its own;
  // otherwise the launch target's arguments follow the stub's.
  const std::string target = in.launchTarget.substr(0, star);
  std::string args = in.argText;
  if (star != std::string::npos) {
    args += ' ';
    args.append(in.launchTarget, star + 1);
  }
  args = Trim(args);

  std::string cmd = SetTrailingBackslash(in.targetFolder, true) + target;
  if (!args.empty()) cmd += " " + args;
  cmd += " /TH_ID=" + in.threadTag;
  if (cmd.find("/OriginExe=") == std::string::npos)
    cmd += Cat({" /OriginExe=\"", in.stubPath, "\""});
  if (in.autoUpdateProg) cmd += " /AutoUpdateProg";
  cmd = CutSegment(cmd, "/SpanCdLvl=");
  return CutSegment(cmd, "/SpanDiskFName1=");
}

std::string DownloadAddress(const std::string& source, const std::string& setupFileName) {
  if (!source.empty() && source.back() == '/') return source + setupFileName;
  return Cat({source, "/", setupFileName});
}
