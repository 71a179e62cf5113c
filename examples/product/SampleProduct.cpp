// The sample product of the demo: a window that says which version is
// installed. The version is the one of SampleProduct.ini beside the program
// ([Product] Version), which each setup of the product installs, so the same
// program shows 1 before an update and 2 after it. It ends on WM_CLOSE, as
// the agent's "Using WM_CLOSE" shut-down asks.
#include "examples/TextWindow.h"
#include "support/Files.h"

#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
  const std::string folder = ProgramDir(true);
  char version[64] = {};
  GetPrivateProfileStringA("Product", "Version", "?", version, sizeof version,
                           (folder + "SampleProduct.ini").c_str());
  const std::string text = std::string("Sample Product, version ") + version +
                           "\r\n\r\nInstalled in " + folder +
                           "\r\n\r\nSampleProductAgent.exe keeps it up to date.";
  return textwindow::Run(inst, "VelkorSampleProduct", std::string("Sample Product ") + version,
                         text, 420, 160, show, 0)
             ? 0
             : 1;
}
