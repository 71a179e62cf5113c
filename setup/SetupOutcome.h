// How a setup job ended, and the exit code the stub ends with for it.
#pragma once
#include <cstdint>

// Exit codes of the stub's own failures, as the Windows installer defines
// them (deployment tools know them); the engine's code passes through.
constexpr uint32_t kExitUserCancelled = 1602;
constexpr uint32_t kExitFatal = 1603;

enum class SetupResult : uint8_t {
  EngineRan,        // the setup engine ran; its exit code is the stub's
  Declined,         // the user said no to the temp-drive, download or elevation question
  Cancelled,        // the user cancelled a disk prompt
  Damaged,          // checksum, CRC tag or a record failed: nothing ran
  NothingToLaunch,  // the package names no launch target
  EngineNotStarted, // the launch target could not be started
  DownloadFailed,   // no setup file could be fetched (server, connection, page)
  BadSetupFile,     // the setup file's name, token or SHA-256 is not the expected one
  Failed,           // an unexpected error ended the job
};

struct SetupOutcome {
  SetupResult result = SetupResult::Failed;
  uint32_t engineExitCode = 0; // valid for EngineRan
  bool atomRemoved = false;    // the engine reported success through the atom
};

// The exit code of the stub for an outcome.
uint32_t ExitCodeOf(const SetupOutcome& outcome);
// A short name of the result, for the trace.
const char* SetupResultName(SetupResult result);
