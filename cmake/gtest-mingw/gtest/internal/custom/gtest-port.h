// Googletest customisation for mingw-w64 with the win32 thread model, which
// has no std::mutex or std::condition_variable. googletest needs them only
// for its Notification helper, used by its own threading tests; this one
// spins instead, which is all our single-threaded test programs need.
#pragma once
#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {
class Notification {
public:
  Notification() : notified_(false) {}
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { notified_ = true; }
  void WaitForNotification() {
    while (!notified_) {
    }
  }

private:
  std::atomic<bool> notified_;
};
} // namespace internal
} // namespace testing
