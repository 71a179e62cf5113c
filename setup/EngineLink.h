// How the stub and the setup engine it starts recognise each other: the
// engine gets "/TH_ID=" + the stub's thread tag, deletes the global atom of
// that tag to report success, and names its dialog windows' class after it
// so the stub waits for them. Shared by the stub, the sample engine and the
// test fixtures.
#pragma once
#include <cstdint>
#include <string>

constexpr const char* kSetupAtomPrefix = "RyqwZbfgrtFlxzGgnmqJiCtbdew";
constexpr const char* kSetupDialogClassPrefix = ".SDialog_Class_Name.";

// "_" + the thread id: makes the atom, the dialog class and "/TH_ID=" of one
// stub unique.
inline std::string ThreadTag(uint32_t threadId) {
  return "_" + std::to_string(threadId);
}
// The engine's side: the tag is the value of "/TH_ID=" in its command line,
// up to the next blank; empty when the engine was not started by a stub.
inline std::string ThreadTagOfCommandLine(const std::string& cmdline) {
  const size_t at = cmdline.find("/TH_ID=");
  if (at == std::string::npos) return "";
  const size_t from = at + 7;
  const size_t end = cmdline.find(' ', from);
  return cmdline.substr(from, end == std::string::npos ? std::string::npos : end - from);
}
inline std::string SetupAtomName(const std::string& tag) {
  return kSetupAtomPrefix + tag;
}
inline std::string SetupDialogClass(const std::string& tag) {
  return kSetupDialogClassPrefix + tag;
}
