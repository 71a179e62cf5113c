// A sample setup engine for the demo. It shows a small window of its own
// with its command line for about two seconds, keeps a window of the stub's
// dialog class while it shows (so the stub waits for it), deletes the stub's
// atom to report success and ends with the exit code of "/exit=N".
//
// It also installs, as a product's setup engine would: with
// "/installto=FOLDER" (a first install), or run by the update agent (whose
// "/OriginalInfoFile=" names a file in the installed folder), it copies the
// package's files, the agent copy among them, into that folder (into
// "/InstallFolder=" when the agent keeps its files in the user's own folder).
// An agent's settings file (*.original) already there is kept: it holds the
// install's state; it gets the new VersionOriginal (and the setup the stub
// left for the agent, when it left one). A new one gets the folder
// as its [Directories] TargetDir.
#include "examples/TextWindow.h"
#include "setup/EngineLink.h"
#include "support/Files.h"
#include "support/Ini.h"
#include "support/Switches.h"
#include "support/Utils.h"
#include "support/VDebug.h"

#include <windows.h>

#include <string>

namespace {

// Where to install: empty when this run only shows itself.
std::string InstallFolder(const std::string& args) {
  // An update goes where the agent runs, wherever the user installed.
  std::string dir = GetSwitch(args, "/InstallFolder=", "");
  if (dir.empty()) dir = ExtractFileDir(GetSwitch(args, "/OriginalInfoFile=", ""));
  return dir.empty() ? SetTrailingBackslash(GetSwitch(args, "/installto=", ""), false) : dir;
}

void CreateFolders(const std::string& dir) {
  for (size_t at = dir.find('\\', 3); at != std::string::npos; at = dir.find('\\', at + 1))
    CreateDirectoryA(dir.substr(0, at).c_str(), nullptr);
  CreateDirectoryA(dir.c_str(), nullptr);
}

// Copies every file beside this program, but itself, into dir. Returns the
// error text, empty on success.
std::string Install(const std::string& dir, int& copied) {
  CreateFolders(dir);
  const std::string self = ProgramPath();
  const std::string from = ProgramDir(true);
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((from + "*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return "cannot list " + from;
  std::string error;
  do {
    const std::string name = fd.cFileName;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        lstrcmpiA((from + name).c_str(), self.c_str()) == 0)
      continue;
    const std::string target = dir + "\\" + name;
    const bool settings = EndsWith(".original", name, true);
    if (settings && FileExistsA(target)) {
      // The installed version is the machine's: the agents of every user read
      // it. A setup left for the agent (LeaveSetupForAgent=1) is named with it.
      const bool left = !ReadIniString(from + name, "OriginalSetup", "KeptSetup", "").empty();
      for (const char* key :
           {"VersionOriginal", "KeptSetup", "KeptSetupVersion", "KeptSetupSignature"}) {
        const std::string value = ReadIniString(from + name, "OriginalSetup", key, "");
        if (!value.empty() && (left || key[0] == 'V'))
          WriteIniString(target, "OriginalSetup", key, value);
      }
      continue;
    }
    if (!CopyFileA((from + name).c_str(), target.c_str(), FALSE)) {
      error = "cannot write " + target + " (error " + std::to_string(GetLastError()) + ")";
      break;
    }
    if (settings)
      WritePrivateProfileStringA("Directories", "TargetDir", dir.c_str(), target.c_str());
    ++copied;
  } while (FindNextFileA(find, &fd));
  FindClose(find);
  return error;
}

} // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
  const std::string cmdline = GetCommandLineA();
  const std::string args = ArgsOfCommandLine(cmdline);
  const std::string tag = ThreadTagOfCommandLine(cmdline);
  DebugWriteln(DebugPid() + " Engine: started with arguments: " + args);
  std::string text = "This is the sample setup engine of Velkor Stub.\r\n\r\n";
  const std::string dir = InstallFolder(args);
  bool ok = true;
  if (!dir.empty()) {
    int copied = 0;
    const std::string error = Install(dir, copied);
    ok = error.empty();
    text += ok ? "Installed " + std::to_string(copied) + " files into " + dir + "."
               : "The installation failed: " + error + ".";
    text += "\r\n\r\n";
    DebugWriteln(DebugPid() + " Engine: " + (ok ? "installed into " + dir : "FAILED: " + error));
  }
  text += "Command line:\r\n" + cmdline;

  // While our window shows it belongs to the stub's dialog class, so the
  // stub keeps waiting even after this process has ended.
  const std::string cls = tag.empty() ? std::string("VelkorSampleEngine") : SetupDialogClass(tag);
  textwindow::Run(inst, cls, "Sample Setup Engine", text, 560, 240, show,
                  static_cast<UINT>(GetSwitchInt(args, "/showms=", 2000)));

  // Deleting the atom tells the stub that the setup succeeded.
  if (!tag.empty() && ok) {
    const std::string atomName = SetupAtomName(tag);
    if (ATOM atom = GlobalFindAtomA(atomName.c_str())) {
      GlobalDeleteAtom(atom);
      DebugWriteln(DebugPid() + " Engine: reported success (atom deleted)");
    }
  }
  const int code = ok ? static_cast<int>(GetSwitchInt(args, "/exit=", 0)) : 1603;
  DebugWriteln(DebugPid() + " Engine: exit code " + std::to_string(code));
  return code;
}
