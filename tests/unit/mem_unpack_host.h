// An extraction host in memory, for the native tests and the fuzz targets:
// disk files are byte strings, written files land in a map, and every path
// the engine writes or is asked to launch is checked against the folder.
#pragma once
#include "package/RecordReader.h"
#include "package/UnPack.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace memhost {

class MemUnPackHost : public IUnPackHost {
public:
  explicit MemUnPackHost(std::string folder) : folder_(std::move(folder)) {}

  std::map<std::string, std::string> disks; // path -> bytes
  std::map<std::string, std::string> files; // written path -> bytes
  std::vector<std::string> copies;          // WriteCopy paths
  std::vector<std::string> outside;         // paths that left the folder
  std::vector<std::string> boxes;           // ErrorBox texts
  uint32_t failSeed = 0;                    // nonzero: fail about one write in 8
  int okAnswers = 0; // disk prompts answered OK before a Cancel: a user waits only so long
  int prompts = 0;

  // path is folder + "\" + a plain file name: nothing else may be written.
  bool Inside(const std::string& path) {
    const std::string head = folder_ + "\\";
    if (path.compare(0, head.size(), head) == 0 && IsPlainFileName(path.substr(head.size())))
      return true;
    outside.push_back(path);
    return false;
  }

  bool FileExists(const std::string& path) override {
    return disks.count(path) != 0 || files.count(path) != 0;
  }
  // Reads the map's bytes in place: a fuzz run opens its disks for every input.
  std::unique_ptr<IReadFile> OpenRead(const std::string& path) override {
    auto it = disks.find(path);
    if (it == disks.end()) return nullptr;
    return std::make_unique<MemViewFile>(it->second);
  }
  bool CreateFolder(const std::string& folder) override { return folder == folder_; }

  std::unique_ptr<IUnPackOut> OpenAppend(const std::string& path, bool& existed) override {
    existed = files.count(path) != 0;
    if (!Inside(path) || Fail()) return nullptr;
    return std::make_unique<Out>(*this, files[path]);
  }
  bool WriteCopy(const std::string& path, const std::string& data, const std::string&) override {
    if (!Inside(path) || Fail()) return false;
    copies.push_back(path);
    files[path] = data;
    return true;
  }
  std::string LastErrorText() override { return "disk full"; }
  int64_t FileSize(const std::string& path) override {
    auto it = files.find(path);
    return it == files.end() ? 0 : static_cast<int64_t>(it->second.size());
  }
  double DiskFree(const std::string&) override { return 1e9; }
  void Pump() override {}
  void Wait(uint32_t) override {}
  uint32_t Tick() override { return 0; }
  void ProgressStart(uint64_t) override {}
  void ProgressStep() override {}
  void ErrorBox(const std::string& text) override { boxes.push_back(text); }
  bool OkCancel(const std::string&, const std::string&, const std::string&, int) override {
    return prompts++ < okAnswers;
  }
  void DiskChange(const std::string&, bool) override {}

  int64_t WrittenBytes() const {
    int64_t n = 0;
    for (const auto& [path, data] : files)
      n += static_cast<int64_t>(data.size());
    return n;
  }

private:
  class Out : public IUnPackOut {
  public:
    Out(MemUnPackHost& host, std::string& data) : host_(host), data_(data) {}
    bool Write(const char* p, size_t n) override {
      if (host_.Fail()) return false;
      data_.append(p, n);
      return true;
    }
    bool Finish(uint32_t) override { return !host_.Fail(); }

  private:
    MemUnPackHost& host_;
    std::string& data_;
  };

  bool Fail() {
    if (!failSeed) return false;
    failSeed = failSeed * 1103515245u + 12345u;
    return ((failSeed >> 16) & 7) == 0;
  }

  std::string folder_;
};

} // namespace memhost
