#include "ui/SLangId.h"

// The native build only packs and tests; it answers as an English system.
int SystemLanguageId() {
  return 9;
}
