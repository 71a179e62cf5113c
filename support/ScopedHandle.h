// Owns a kernel handle (file, device, process, snapshot); both NULL and
// INVALID_HANDLE_VALUE mean none. Windows build only.
#pragma once
#include <windows.h>

class ScopedHandle {
public:
  explicit ScopedHandle(HANDLE h = nullptr) : h_(h) {}
  ~ScopedHandle() { Reset(nullptr); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  void Reset(HANDLE h) {
    if (Valid()) CloseHandle(h_);
    h_ = h;
  }
  bool Valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return Valid(); }
  HANDLE Get() const { return h_; }

private:
  HANDLE h_;
};
