#include "autoupdate/AgentState.h"

// No windows in the native build: nobody can register as a client.
bool NotifyAgentClient(uintptr_t, intptr_t) {
  return false;
}
