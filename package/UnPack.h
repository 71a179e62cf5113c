// The extraction engine: reads the file records of a package, disk file after
// disk file, writes the files into the target folder and reports the launch
// target.
#pragma once
#include <string>

struct UnPackInput {
  std::string disk1Path;     // the stub, "<stub>.001", or a downloaded setup file
  std::string targetFolder;  // receives the files
  std::string agentCopyName; // may be empty; only its file-name part is used
  bool forcePrompt = false;  // ask for every next disk, even when its file exists
  int charset = 0;           // for the disk prompt
  std::string buttons;       // "BtnText"
  std::string promptCaption; // "Attention"
  std::string diskPrompt;    // "s8", with "<DISK_NUM>"
};

struct UnPackResult {
  std::string launchSpec;      // header or name of the "*" record; empty when none or cancelled
  bool checksumPassed = false; // false: damaged disk file (checksum, CRC tag, bad record)
  bool cancelled = false;      // the user cancelled a disk prompt
};

// Runs on the calling thread, pumping its window messages; progress goes to
// the process-wide progress reporter.
UnPackResult Extract(const UnPackInput& in);
