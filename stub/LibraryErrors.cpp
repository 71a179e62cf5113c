// How the C++ library's errors end the stub, which is built without
// exceptions: the library reports misuse (an index past the end, a number
// that does not parse, a string too long) and exhausted memory through the
// helpers below, which would otherwise throw. Here each one ends the program
// through FatalError with the library's own text. Linked as an object, so
// these definitions win over the library's throwing ones.
#include "support/Fatal.h"

#include <windows.h>

#include <cstdlib>
#include <new>

#include <bits/functexcept.h>

namespace std {
void __throw_bad_exception() {
  FatalError("bad exception");
}
void __throw_bad_alloc() {
  FatalError("out of memory");
}
void __throw_bad_array_new_length() {
  FatalError("out of memory");
}
void __throw_bad_cast() {
  FatalError("bad cast");
}
void __throw_bad_typeid() {
  FatalError("bad typeid");
}
void __throw_logic_error(const char* s) {
  FatalError(s);
}
void __throw_domain_error(const char* s) {
  FatalError(s);
}
void __throw_invalid_argument(const char* s) {
  FatalError(s);
}
void __throw_length_error(const char* s) {
  FatalError(s);
}
void __throw_out_of_range(const char* s) {
  FatalError(s);
}
void __throw_out_of_range_fmt(const char* s, ...) {
  FatalError(s);
}
void __throw_runtime_error(const char* s) {
  FatalError(s);
}
void __throw_range_error(const char* s) {
  FatalError(s);
}
void __throw_overflow_error(const char* s) {
  FatalError(s);
}
void __throw_underflow_error(const char* s) {
  FatalError(s);
}
void __throw_bad_function_call() {
  FatalError("bad function call");
}
} // namespace std

// The library's operator new throws std::bad_alloc itself, which would
// bring the unwinder back: these allocate with malloc and end the program
// when memory is gone.
void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (!p) std::__throw_bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

// The library's guard of function-local statics reports a recursive
// initialisation by throwing, which brings the unwinder back too. These
// guard them with one recursive lock: a static whose initialiser reaches
// another static still gets on, and a second thread waits until the first
// one is done.
namespace {

CRITICAL_SECTION g_guardLock;
volatile LONG g_guardLockState = 0; // 0 none, 1 being set up, 2 ready

void LockGuards() {
  if (g_guardLockState != 2) {
    if (InterlockedCompareExchange(&g_guardLockState, 1, 0) == 0) {
      InitializeCriticalSection(&g_guardLock);
      InterlockedExchange(&g_guardLockState, 2);
    } else {
      while (g_guardLockState != 2)
        Sleep(0);
    }
  }
  EnterCriticalSection(&g_guardLock);
}

} // namespace

extern "C" int __cxa_guard_acquire(long long* guard) {
  const volatile char* done = reinterpret_cast<volatile char*>(guard);
  if (*done != 0) {
    MemoryBarrier();
    return 0;
  }
  LockGuards();
  if (*done != 0) {
    LeaveCriticalSection(&g_guardLock);
    return 0;
  }
  return 1; // the caller initialises, then releases or aborts
}

extern "C" void __cxa_guard_release(long long* guard) {
  MemoryBarrier();
  *reinterpret_cast<volatile char*>(guard) = 1;
  LeaveCriticalSection(&g_guardLock);
}

extern "C" void __cxa_guard_abort(long long*) {
  LeaveCriticalSection(&g_guardLock);
}
