// What the main window does in each role: the wiring of its handlers to
// the setup job and to the agent.
#include "autoupdate/AgentWindow.h"
#include "autoupdate/AgentSettings.h"
#include "net/DownloadAbort.h"
#include "net/InetHTTP.h"
#include "package/ProcessContext.h"
#include "setup/StubSetup.h"
#include "stub/Stub.h"
#include "support/AgentLog.h"
#include "support/Fatal.h"
#include "support/Files.h"
#include "support/VDebug.h"
#include "ui/StubWin.h"

namespace {

DWORD g_exitCode = 0;
SetupJobFn g_job = nullptr;

// An error of the C++ library inside the setup job ends the program in
// FatalError (1603), traced as the setup job's.
SetupOutcome GuardedSetupJob() {
  FatalScope scope("SetupJob");
  return g_job ? g_job() : RunSetupJob();
}

void SetupTick(HWND wnd) {
  // Killed before any work, so that no second tick re-enters the setup.
  KillTimer(wnd, kMainTimerId);
  const SetupOutcome out = GuardedSetupJob();
  g_exitCode = ExitCodeOf(out);
  DebugWriteln({DebugPid(), " ==== Setup ended: ", SetupResultName(out.result), ", exit code ",
                std::to_string(g_exitCode)});
  PostQuitMessage(0);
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

} // namespace

void SetSetupJobForTest(SetupJobFn job) {
  g_job = job;
}

DWORD StubExitCode() {
  return g_exitCode;
}

void RunStubMainWindow() {
  TEngineHooks hooks;
  hooks.beforeStart = &NoteSetupShortcuts;
  hooks.afterSuccess = &RemoveSetupShortcuts;
  SetEngineHooks(hooks);
  TStubWinHandlers h;
  const bool agent = AutoUpdateProg();
  PrepareAgentWindow();
  h.timer = agent ? &AgentTimerTick : &SetupTick;
  h.close = &CloseRequested;
  h.destroy = &Destroyed;
  h.shutDown = &AgentShutDown;
  h.localMsg = &RegisterAgentClient;
  h.agentMsg = &AgentRequest;
  h.loopEnd = &LoopEnded;
  // Tests run the window without choosing a role first.
  RunMainWindow(StubWindowClass().empty() ? ProgramPath() : StubWindowClass(), h);
}

int RunGuarded(int (*body)()) {
  // An error that ends the program in FatalError still removes the
  // temporary folder and traces the end.
  FatalScope scope("StubMain");
  SetFatalCleanup(&FatalEnd);
  return body();
}
