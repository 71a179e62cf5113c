// The download abort flag: callers clear it right before a download; the
// main window sets it when the user closes it or the program shuts down, and
// the transfer loop stops at its next block.
#pragma once

bool DownloadAborted();
void SetDownloadAbort(bool abort);
