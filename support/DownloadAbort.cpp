/*
 * One process-wide flag: SetDownloadAbort writes it and DownloadAborted reads it.
 */
#include "support/DownloadAbort.h"

namespace {
bool g_abort = false;
} // namespace

bool DownloadAborted() {
  return g_abort;
}

void SetDownloadAbort(bool abort) {
  g_abort = abort;
}
