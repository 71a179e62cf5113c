// File names from velpack reach the disk as they were written: velpack.exe
// takes them in the system's code page and stores them in the package's;
// the stub creates them with the ANSI functions; the fake engine reads its
// folder back with the wide functions.
#include "e2e/harness.h"
#include "e2e/packages.h"
#include "e2e/stubrun.h"

#include <gtest/gtest.h>

using namespace e2e;

namespace {
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
} // namespace

TEST(FileNames, VelpackNamesReachTheDiskAsWritten) {
  TempDir dir, in;
  const wchar_t* const names[] = {L"résumé.txt", L"Größe.txt", L"naïve.txt"};
  ASSERT_TRUE(CopyFileTo(FixturePath("fakeengine"), in / "Engine.exe"));
  for (const wchar_t* n : names) {
    HANDLE h = CreateFileW((in.Wide() + L"\\" + n).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  const std::string def = dir / "def.ini";
  ASSERT_TRUE(WriteFileText(def, "[Package]\r\nLaunch=Engine.exe\r\n"));
  const std::string build = "build --def \"" + def + "\" --stub \"" + StubPath() + "\" --out \"";
  std::string output;
  ASSERT_EQ(Velpack(build + (dir / "Setup.exe") + "\" \"" + in.Path() + "\"", &output), 0)
      << output;

  EngineEnv env(dir);
  SetEnvironmentVariableA("VEL_ENGINE_LIST", "1");
  const StubRun r = RunStub(dir / "Setup.exe", "/hide");
  SetEnvironmentVariableA("VEL_ENGINE_LIST", nullptr);
  ASSERT_TRUE(r.finished);
  const std::string files = env.Read()["files"];
  for (const wchar_t* n : names)
    EXPECT_TRUE(Has(files, "|" + Utf8(n) + "|")) << files;

  // Outside the chosen code page: refused, by its name.
  ASSERT_EQ(Velpack(build + (dir / "No.exe") + "\" --set Package.FileNameCodePage=1251 \"" +
                        in.Path() + "\"",
                    &output),
            2);
  const std::wstring refused = L"Größe.txt";
  std::string ansi(32, '\0');
  ansi.resize(WideCharToMultiByte(CP_ACP, 0, refused.c_str(), -1, ansi.data(), 32, 0, 0) - 1);
  EXPECT_TRUE(Has(output, ansi + " cannot be written in code page 1251")) << output;
  EXPECT_FALSE(FileExists(dir / "No.exe"));
}
