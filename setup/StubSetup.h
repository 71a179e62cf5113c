// The setup launch driver and its temporary folders.
//
// The texts it builds (megabytes, the temp-drive question, the setup
// engine's command line) are portable; everything that touches the system
// is in the Windows build only.
#pragma once
#include "setup/EngineLink.h"
#include "setup/SetupOutcome.h"

#include <cstdint>
#include <functional>
#include <string>

// --- Portable rules ------------------------------------------------------

// The name part after "SETUP_" for a packed DOS date-time.
std::string PrimaryTempFolderName(unsigned dosDateTime);

// The access rules (SDDL) of an elevated setup's temporary folder: SYSTEM
// and Administrators may do anything, Users (the user among them) only
// read and run; not taken from the parent, passed on to everything inside.
constexpr const char* kGuardedFolderSddl =
    "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";

// Bytes as megabytes for the temp-drive question: negative counts as 0;
// 1 decimal above 10 MB, 2 from 1 MB, else 3 ("0.000").
std::string MegabytesText(double bytes);

// Lookup of a language text by key with a built-in default.
using LangTextFn = std::function<std::string(const std::string& key, const std::string& def)>;

// The temp-drive question for a folder: s2 when the package always asks, s3
// (instead) when need is at least free; then s4, s5, s6 with "<DRIVE>",
// "<SPACE_REQ>" and "<SPACE_AVAIL>" filled in. Empty: nothing to ask.
std::string TempDriveQuestionText(const std::string& folder, bool alwaysAsk, double need,
                                  double freeBytes, const LangTextFn& text);

struct EngineCommandInput {
  std::string targetFolder; // with or without trailing backslash
  std::string launchTarget; // the launch target's name, "*", its own arguments
  std::string argText;      // the stub's argument text
  std::string threadTag;
  std::string stubPath;
  bool autoUpdateProg = false;
};
// Folder\target, the stub's and the launch target's arguments, "/TH_ID=",
// "/OriginExe=" unless the arguments already carry one, "/AutoUpdateProg"
// for an agent; the first "/SpanCdLvl=" and "/SpanDiskFName1=" segments are
// cut out (they belong to the spanned-CD relaunch, not to the engine).
std::string EngineCommandLine(const EngineCommandInput& in);

// Where a download setup fetches its setup file, and the agent its files:
// source + "/" + name, with no second "/" after a source that ends with one.
std::string DownloadAddress(const std::string& source, const std::string& setupFileName);

// --- Windows build only --------------------------------------------------

// System temporary path + "SETUP_" + the time-of-day word of the program
// file's packed date-time. Computed once; an old folder of that name is
// deleted (read-only files too) the first time. No trailing backslash.
// A copy of the program that keeps its time stamp gets the same folder.
std::string PrimaryTempFolder();
// Removes the primary temporary folder with its content (read-only files
// are left alone), when it was ever computed.
void DeletePrimaryTempFolder();

// Looks once per process for a fixed drive among C, D and E with more room
// than the temporary path's drive; true when one was found.
bool FindAlternativeDrive();
// The chosen drive's "X:\TEMP" (or "X:\TEMP\TEMP"); empty without one.
std::string AlternativeTempBase();
// Alternative base + "_" + a random number; created on first use.
std::string AlternativeTempFolder();
void DeleteAlternativeTempFolder();

// The package's space need on the folder's drive is below its free bytes and
// the folder exists.
class TPackageInfo;
bool TempFolderFits(const std::string& folder, const TPackageInfo& package);
// Asks about the temporary drive when the package or a lack of space calls
// for it; true to continue.
bool TempDriveQuestion(const std::string& folder, const TPackageInfo& package);

// Extracts the package into the target folder (or an alternative one),
// starts its setup engine and waits for it and its dialogs. leaveSetup: a
// first install that leaves its setup for the agent (the package says so).
SetupOutcome RunSetupDriver(const std::string& targetFolder, const std::string& packagePath,
                            const std::string& agentCopyName, bool foreground,
                            const std::string& argText, bool leaveSetup = false);

// Download-first setups: takes the setup file from source\setupFileName
// when it is there, else downloads it into the temporary path (asking first
// when the package says so), checks its download token and its SHA-256 (when
// the package names one), runs the setup driver on it and deletes a
// downloaded file afterwards.
SetupOutcome RunDownloadMode(const std::string& tempFolder, const std::string& source,
                             const std::string& setupFileName);
// The download branch of the setup job: the agent copy of the download
// stub, then the download mode with the setup file beside the stub when it
// is there and the package does not always download.
SetupOutcome RunDownloadBranch(const std::string& agentCopyName);

// The setup job of a setup stub, run once while its window is open:
// extraction or download, the engine, then the primary temporary folder
// removed.
SetupOutcome RunSetupJob();

// What the agent adds around an engine run: before the start (it notes the
// shortcut paths the engine may rewrite) and after the engine reported
// success (the shortcuts go). Installed by the top of the program.
struct TEngineHooks {
  void (*beforeStart)() = nullptr;
  void (*afterSuccess)() = nullptr;
};
void SetEngineHooks(const TEngineHooks& hooks);
