// The main window of each role: its handlers wired to the agent, and the
// setup job run while it is open.
#include "autoupdate/AgentWindow.h"
#include "autoupdate/AgentSettings.h"
#include "support/DownloadAbort.h"
#include "net/Http.h"
#include "package/ProcessContext.h"
#include "setup/StubSetup.h"
#include "stub/Stub.h"
#include "support/AgentLog.h"
#include "support/Fatal.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/VDebug.h"
#include "ui/StubWin.h"

namespace {

SetupJobFn g_job = nullptr;

// A setup begins a second after its window opened, the window answering
// meanwhile.
constexpr int64_t kSetupPauseMs = 1000;

// An error of the C++ library inside the setup job ends the program in
// FatalError (1603), traced as the setup job's.
SetupOutcome GuardedSetupJob() {
  FatalScope scope("SetupJob");
  return g_job ? g_job() : RunSetupJob();
}

// The first close only stops a running transfer; only the second one closes.
bool CloseRequested() {
  WriteAgentLog(".. CloseMainWindow() - Start");
  const bool close = DownloadAborted();
  if (!close) SetDownloadAbort(true);
  WriteAgentLog(".. CloseMainWindow() - End");
  return close;
}

void Destroyed() {
  WriteAgentLog(".. DestroyMainWindow() - Start");
  SetDownloadAbort(true);
  DeletePrimaryTempFolder();
  WriteAgentLog(".. DestroyMainWindow() - End");
}

// What a failed setup job leaves behind: no temporary folder, the end traced.
void FatalEnd() {
  SetDownloadAbort(true);
  DeletePrimaryTempFolder();
  const char* cl = GetCommandLineA();
  DebugWriteln({DebugPid(), " ==== STUB END ====> ", cl ? cl : "", "<"});
}

void LoopEnded() {
  SetDownloadAbort(true);
  UnloadInternetLibrary();
  AgentWindowEnded();
}

// The main window of a role: the handlers every role's window has, and a
// timer for the agent.
bool OpenRoleWindow(void (*timer)(HWND)) {
  TEngineHooks hooks;
  hooks.beforeStart = &NoteSetupShortcuts;
  hooks.afterSuccess = &RemoveSetupShortcuts;
  SetEngineHooks(hooks);
  PrepareAgentWindow();
  TStubWinHandlers h;
  h.timer = timer;
  h.close = &CloseRequested;
  h.destroy = &Destroyed;
  h.shutDown = &AgentShutDown;
  h.localMsg = &RegisterAgentClient;
  h.agentMsg = &AgentRequest;
  h.loopEnd = &LoopEnded;
  // Tests run the window without choosing a role first.
  return OpenMainWindow(StubWindowClass().empty() ? ProgramPath() : StubWindowClass(), h);
}

} // namespace

void SetSetupJobForTest(SetupJobFn job) {
  g_job = job;
}

void RunAgentWindow() {
  if (OpenRoleWindow(&AgentTimerTick)) RunMainWindowLoop();
  FinishMainWindow();
}

std::optional<SetupOutcome> RunSetupWindow() {
  std::optional<SetupOutcome> out;
  if (OpenRoleWindow(nullptr)) {
    WaitPumping(0, kSetupPauseMs);
    // Closed, or told to end, before the setup began: there is none.
    if (StubMainWindow() && !QuitPending()) {
      out = GuardedSetupJob();
      DebugWriteln({DebugPid(), " ==== Setup ended: ", SetupResultName(out->result), ", exit code ",
                    std::to_string(ExitCodeOf(*out))});
    }
  }
  FinishMainWindow();
  return out;
}

int RunGuarded(int (*body)()) {
  // An error that ends the program in FatalError still removes the
  // temporary folder and traces the end.
  FatalScope scope("StubMain");
  SetFatalCleanup(&FatalEnd);
  return body();
}
