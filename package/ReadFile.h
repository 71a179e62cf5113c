// Random-access reading of a file, so the package code does not care whether
// it reads the running stub, a package on disk or bytes in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class IReadFile {
public:
  virtual ~IReadFile() = default;
  virtual int64_t Size() = 0;
  // Reads up to n bytes at off. Fewer at the end of the file, 0 for an offset
  // outside it or on a read error: callers treat short reads as zero bytes.
  virtual size_t ReadAt(int64_t off, void* buf, size_t n) = 0;
};

// A file held in memory (tests, and packages being built).
class MemReadFile : public IReadFile {
public:
  explicit MemReadFile(std::string data) : data_(std::move(data)) {}
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  size_t ReadAt(int64_t off, void* buf, size_t n) override;
  const std::string& Data() const { return data_; }

private:
  std::string data_;
};

// Opens a file for reading with sharing allowed, so a running program can read
// its own executable. nullptr when the file cannot be opened.
std::unique_ptr<IReadFile> OpenReadFile(const std::string& path);

// Bytes of a file from off; the text is shorter than n after a short read.
std::string ReadBytes(IReadFile& f, int64_t off, size_t n);
// Little-endian 32-bit word at off; bytes that could not be read count as 0.
uint32_t ReadU32(IReadFile& f, int64_t off);
