// 64-bit Windows facts for this 32-bit program.
#pragma once

// True when the process runs under WOW64 (32-bit program on 64-bit Windows).
// Worked out once.
bool IsWow64();
