// The stub is built without exceptions: an error the C++ library reports
// (an allocation that fails, an index past the end, a string too long)
// cannot be caught there. It ends the program here instead, with 1603,
// traced as the handler that catches it in a build with exceptions would
// have traced it.
#pragma once

// Names that handler: the innermost scope alive on the main thread.
class FatalScope {
public:
  explicit FatalScope(const char* method);
  ~FatalScope();
  FatalScope(const FatalScope&) = delete;
  FatalScope& operator=(const FatalScope&) = delete;

private:
  const char* outer_;
};

// What runs after the trace line, before the process ends (the stub removes
// its temporary folder and traces its end). An error inside it ends the
// process at once.
void SetFatalCleanup(void (*cleanup)());

[[noreturn]] void FatalError(const char* what);
