#include "ui/Progress.h"

// The native build has no windows: the bars and the message pump are the
// Windows build's.
void AttachMainBars(void*, void*) {}
void ShowMainBars(const TMainBars&, int) {}
void PumpProgressMessages() {}
void FlushMainBars() {}
