// Random-access reading of a file, so the package code does not care whether
// it reads the running stub, a package on disk or bytes in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class IReadFile {
public:
  virtual ~IReadFile() = default;
  virtual int64_t Size() = 0;
  // Reads up to n bytes at off. Fewer at the end of the file, 0 for an offset
  // outside it or on a read error: callers treat short reads as zero bytes.
  virtual size_t ReadAt(int64_t off, void* buf, size_t n) = 0;
};

// Bytes in memory that someone else owns: they must outlive the file and
// stay as they are while it is read.
class MemViewFile : public IReadFile {
public:
  explicit MemViewFile(std::string_view data) : view_(data) {}
  int64_t Size() override { return static_cast<int64_t>(view_.size()); }
  size_t ReadAt(int64_t off, void* buf, size_t n) override;

protected:
  std::string_view view_;
};

// A file held in memory (tests, and packages being built).
class MemReadFile : public MemViewFile {
public:
  explicit MemReadFile(std::string data) : MemViewFile({}), data_(std::move(data)) {
    view_ = data_;
  }
  // The view points into this object's own bytes.
  MemReadFile(const MemReadFile&) = delete;
  MemReadFile& operator=(const MemReadFile&) = delete;
  const std::string& Data() const { return data_; }

private:
  std::string data_;
};

// Reads through to another file in pieces of 64 KiB, so the many small
// reads of a package of small files (a record's length, then its bytes)
// cost one system call per piece instead of two each. Reads of a piece or
// more go straight through.
class ReadAheadFile : public IReadFile {
public:
  explicit ReadAheadFile(IReadFile& f) : f_(f) {}
  int64_t Size() override { return f_.Size(); }
  size_t ReadAt(int64_t off, void* buf, size_t n) override;

private:
  static constexpr size_t kPiece = 65536;
  IReadFile& f_;
  std::unique_ptr<char[]> piece_;
  int64_t start_ = 0; // file offset of piece_[0]
  size_t held_ = 0;   // bytes of piece_ read
};

// Opens a file for reading with sharing allowed, so a running program can read
// its own executable. nullptr when the file cannot be opened.
std::unique_ptr<IReadFile> OpenReadFile(const std::string& path);

// Bytes of a file from off; the text is shorter than n after a short read.
std::string ReadBytes(IReadFile& f, int64_t off, size_t n);
// Little-endian 32-bit word at off; bytes that could not be read count as 0.
uint32_t ReadU32(IReadFile& f, int64_t off);
