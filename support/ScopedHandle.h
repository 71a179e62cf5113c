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
  // Closes now; false when the system reports that the close failed (for a
  // file: its last writes may be lost).
  bool Close() {
    const bool ok = !Valid() || CloseHandle(h_) != FALSE;
    h_ = nullptr;
    return ok;
  }
  // Hands the handle over; this one owns none afterwards.
  HANDLE Release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }

private:
  HANDLE h_;
};
