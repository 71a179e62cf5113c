#include "tools/velpack/NameCodePage.h"

// Accepts only the nine Windows code pages listed below.
bool IsNameCodePage(int codePage) {
  switch (codePage) {
  case 1250:
  case 1251:
  case 1252:
  case 1253:
  case 1254:
  case 932:
  case 936:
  case 949:
  case 950:
    return true;
  default:
    return false;
  }
}
