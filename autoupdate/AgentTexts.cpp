/*
 * Builds the texts of the agent's boxes from the pieces it is given. Every box text passes through
 * ReplaceProgName, which puts the program name in place of each PROG_NAME marker.
 */
#include "autoupdate/AgentTexts.h"

#include "support/Utils.h"

std::string ReplaceProgName(const std::string& text, const std::string& name) {
  std::string out;
  size_t from = 0;
  // 9 is the length of "PROG_NAME". The search goes on after the marker, so a name that itself
  // holds the marker is not replaced again.
  for (size_t at; (at = text.find("PROG_NAME", from)) != std::string::npos; from = at + 9)
    out.append(text, from, at - from).append(name);
  return out.append(text, from, std::string::npos);
}

bool IsDrivePath(const std::string& base) {
  // For example, "C:\App" and "" count as drive paths, but "\\host\share" does not.
  return base.size() < 2 || base[1] == ':';
}

std::string CheckNoticeText(const std::string& s22, const std::string& s23, const std::string& s24,
                            const std::string& base, bool testMode,
                            const std::string& programName) {
  std::string text = s22;
  if (!IsDrivePath(base)) text += s23;
  text += s24;
  if (testMode) text += "<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!";
  return ReplaceProgName(text, programName);
}

std::string PreDownloadText(const TUpdateTexts& t, bool confirmInstall, bool downloadForce,
                            const std::string& programName) {
  const std::string& second =
      downloadForce ? (confirmInstall ? t.s19 : t.s18) : (confirmInstall ? t.s13 : t.s12);
  return ReplaceProgName(t.s11 + second, programName);
}

std::string PreInstallText(const TUpdateTexts& t, bool installForce,
                           const std::string& programName) {
  return ReplaceProgName(installForce ? t.s20 : t.s14, programName);
}

std::string DownloadFailureText(bool aborted, const std::string& address, const std::string& s3,
                                const std::string& s4, const std::string& s5) {
  if (aborted) return s3;
  const bool local =
      (address.size() > 1 && address[1] == ':') || StartsWith("\\\\", address, false);
  return (local ? s4 : s5) + "<P><P>" + address;
}

std::string NoUpdateReport(const std::string& s21, bool developer, TDecisionCode code,
                           const std::string& reason) {
  if (!developer) return s21;
  // For example, code 4 with reason "older" appends "<P><P>(4 - older)" followed by three spaces.
  return s21 + "<P><P>(" + std::to_string(code) + " - " + reason + ")   ";
}
