// The texts of the agent's boxes, made from the `.original` file's texts.
#pragma once
#include "autoupdate/AgentProtocol.h"

#include <string>

// Every "PROG_NAME" replaced, case-sensitive.
std::string ReplaceProgName(const std::string& text, const std::string& name);
// The base is a drive path: shorter than two characters or ":" second.
bool IsDrivePath(const std::string& base);
// The check notice: s22, s23 (left out for a drive path), s24 and, in test
// mode, the test note.
std::string CheckNoticeText(const std::string& s22, const std::string& s23, const std::string& s24,
                            const std::string& base, bool testMode, const std::string& programName);
// The box before the download: s11, then s13 / s12 (s19 / s18 when the
// download cannot be refused) as an install confirmation follows or not.
struct TUpdateTexts {
  std::string s11, s12, s13, s14, s18, s19, s20;
};
std::string PreDownloadText(const TUpdateTexts& t, bool confirmInstall, bool downloadForce,
                            const std::string& programName);
std::string PreInstallText(const TUpdateTexts& t, bool installForce,
                           const std::string& programName);
// What a failed download of an UPDATE or INFORM file tells the user: s3
// when the user aborted, else s4 (a drive or UNC path) or s5, then the
// address.
std::string DownloadFailureText(bool aborted, const std::string& address, const std::string& s3,
                                const std::string& s4, const std::string& s5);
// The no-update report of a user's check; in developer mode the decision
// code and reason follow.
std::string NoUpdateReport(const std::string& s21, bool developer, TDecisionCode code,
                           const std::string& reason);
