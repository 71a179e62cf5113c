// Program entry of velstub.exe.
#include "stub/Stub.h"
#include "support/SysLib.h"
#include "support/Win64.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

#include <bits/functexcept.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything can load a DLL: never from the folder the user
  // downloaded us into.
  HardenDllSearch();
  LoadStartupLibraries();
  const int code = RunGuarded(&StubMain);
  ExitProcess(static_cast<UINT>(code));
}

// Exceptions end at RunGuarded; one thrown where nothing can catch it (a
// destructor, a noexcept function) ends here. A user could do nothing with
// a demangled type name anyway: end quietly instead of linking the
// demangler (about 45 KB) that the default terminate handler needs.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  std::abort();
}
} // namespace __gnu_cxx

// The library reports misuse (an index past the end, a number that does not
// parse, a string too long) through these helpers. Its own versions throw
// std::logic_error and kin, whose reference-counted strings bring a second
// string implementation into the stub (about 50 KB). Here they throw a plain
// std::exception carrying the same text, which every handler of ours takes.
namespace {
class StdError : public std::exception {
public:
  explicit StdError(const char* what) : what_(what ? what : "std error") {}
  const char* what() const noexcept override { return what_; }

private:
  const char* what_;
};
} // namespace

namespace std {
void __throw_bad_exception() {
  throw std::bad_exception();
}
void __throw_bad_alloc() {
  throw std::bad_alloc();
}
void __throw_bad_array_new_length() {
  throw std::bad_alloc();
}
void __throw_bad_cast() {
  throw std::bad_cast();
}
void __throw_bad_typeid() {
  throw std::bad_typeid();
}
void __throw_logic_error(const char* s) {
  throw StdError(s);
}
void __throw_domain_error(const char* s) {
  throw StdError(s);
}
void __throw_invalid_argument(const char* s) {
  throw StdError(s);
}
void __throw_length_error(const char* s) {
  throw StdError(s);
}
void __throw_out_of_range(const char* s) {
  throw StdError(s);
}
void __throw_out_of_range_fmt(const char* s, ...) {
  throw StdError(s);
}
void __throw_runtime_error(const char* s) {
  throw StdError(s);
}
void __throw_range_error(const char* s) {
  throw StdError(s);
}
void __throw_overflow_error(const char* s) {
  throw StdError(s);
}
void __throw_underflow_error(const char* s) {
  throw StdError(s);
}
void __throw_bad_function_call() {
  throw StdError("bad function call");
}
} // namespace std
