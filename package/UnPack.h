// The extraction engine: reads the file records of a package, disk file after
// disk file, writes the files into the target folder and reports the launch
// target.
#pragma once
#include "package/ReadFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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
  // Name item of the "*" record (file name, "*", arguments); empty when none
  // or cancelled. Other items of a header never make a launch target.
  std::string launchTarget;
  bool checksumPassed = false; // false: damaged disk file (checksum, CRC tag, bad record)
  bool cancelled = false;      // the user cancelled a disk prompt
  std::string problem;         // why the package counts as damaged, naming the disk file
};

// --- The extraction: the system calls sit behind a host interface so the
// disk loop stays portable (the stub's Windows host is in setup/).

// A file being extracted: opened for appending, written piece by piece.
class IUnPackOut {
public:
  virtual ~IUnPackOut() = default;
  virtual bool Write(const char* data, size_t n) = 0;
  // Flushes, sets the packed DOS time (0 = leave it) and closes.
  virtual bool Finish(uint32_t dosTime) = 0;
};

// Bytes kept in memory (a rebuilt setup to check, tests).
class StringOut : public IUnPackOut {
public:
  std::string data;
  bool Write(const char* p, size_t n) override {
    data.append(p, n);
    return true;
  }
  bool Finish(uint32_t) override { return true; }
};

class IUnPackHost {
public:
  virtual ~IUnPackHost() = default;
  virtual bool FileExists(const std::string& path) = 0;
  virtual std::unique_ptr<IReadFile> OpenRead(const std::string& path) = 0;
  // Creates the folder with all missing parents.
  virtual bool CreateFolder(const std::string& folder) = 0;
  // nullptr when the file cannot be opened or created; existed tells
  // whether it was there before (a piece of a split file, appended to).
  virtual std::unique_ptr<IUnPackOut> OpenAppend(const std::string& path, bool& existed) = 0;
  // Replaces path with data, stamped with the file time of timeSource.
  virtual bool WriteCopy(const std::string& path, const std::string& data,
                         const std::string& timeSource) = 0;
  virtual std::string LastErrorText() = 0;
  virtual int64_t FileSize(const std::string& path) = 0;
  virtual double DiskFree(const std::string& path) = 0;
  virtual void Pump() = 0;
  virtual void Wait(uint32_t ms) = 0;
  virtual uint32_t Tick() = 0;
  virtual void ProgressStart(uint64_t max) = 0;
  virtual void ProgressStep() = 0;
  virtual void ErrorBox(const std::string& text) = 0;
  // True for OK.
  virtual bool OkCancel(const std::string& text, const std::string& caption,
                        const std::string& buttons, int charset) = 0;
  // A disk change is coming: keep AutoPlay quiet, eject a CD holding path.
  virtual void DiskChange(const std::string& nextPath, bool eject) = 0;
};

// The files may not outgrow the package's own exact total (SpaceTable[0]): a
// package whose records inflate beyond it counts as damaged, so a corrupt or
// hostile record cannot fill the disk.
UnPackResult RunUnPack(const UnPackInput& in, IUnPackHost& host);

// The disk-1 path without a final ".001" (case-sensitive).
std::string UnPackBasePath(const std::string& disk1Path);
// base + "." + the disk number in three digits.
std::string DiskFilePath(const std::string& basePath, int disk);
// Every "<DISK_NUM>" replaced by the disk number.
std::string DiskPromptText(const std::string& prompt, int disk);
// The agent copy is written for a disk-1 path ending in ".exe" or ".exe.001"
// (any case) and an agent name with a file-name part, unless the package
// carries a file of that name itself.
bool WantsAgentCopy(const std::string& disk1Path, const std::string& agentCopyName);
// The agent copy's file name in the target folder: the file-name part of the
// agent name; empty when that is no plain file name ("..", control bytes, a
// device name), which the stub refuses like a record name.
std::string AgentCopyFileName(const std::string& agentCopyName);
// The agent copy of a package file: its bytes [0, cut) (image and text
// blocks) with the package end at 0xF8 and the certificate entry of a PE32
// header cleared (a signed setup's certificate is not in the copy), then its
// trailer marked as an auto-update agent (a CRC tag is recomputed for the
// copy's bytes). Empty when the bytes cannot be read.
std::string AgentCopyImage(IReadFile& f, int64_t cut);
// Clears the package end at 0xF8 (the package then ends at the file's end)
// and the certificate entry of a PE32 header in an image.
void ClearPackageEnd(std::string& image);

// The text after "Unable to save Extracted File!".
std::string SaveErrorReport(const std::string& errorText, int64_t dataSize, int64_t fileSize,
                            double freeBytes);
