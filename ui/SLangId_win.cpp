/*
 * Reads the current thread's locale and reduces it to its primary language code.
 */
#include "ui/SLangId.h"

#include <windows.h>

int SystemLanguageId() {
  return PrimaryLanguageOf(GetThreadLocale());
}
