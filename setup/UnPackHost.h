// The extraction on Windows: the host that writes the files, shows the
// boxes and moves the bars of the main window. Windows build only.
#pragma once
#include "package/UnPack.h"

#include <string>

// Runs on the calling thread, pumping its window messages; progress goes to
// the process-wide progress reporter.
UnPackResult Extract(const UnPackInput& in);

// Writes an agent copy to path, stamped with the file time of timeSource;
// true when every byte was written.
bool WriteAgentCopyFile(const std::string& path, const std::string& data,
                        const std::string& timeSource);
