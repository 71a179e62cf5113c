// The inform dialog: a resizable window with a longer text in a read-only
// rich-edit control and, when there is an address to go to, one centred
// button below it that opens the address in the user's browser. It runs its
// own message loop for every window of the thread, so the agent's timer
// keeps ticking while it is open. Windows build only.
#pragma once
#include "autoupdate/InformFile.h"

#include <windows.h>

#include <string>

struct TInformDlgArgs : TInformArgs {
  HWND owner = nullptr;
  bool rightToLeft = false;
};

// Without content the address, if any, is opened at once (true) and nothing
// is shown; with neither the result is false. With content the dialog is
// shown and the result is true once it was closed, whichever way.
bool InformDialog(const TInformDlgArgs& args);

// Layout of the dialog's client area W x H (the control fills the height
// when there is no button).
struct TInformLayout {
  RECT edit;
  RECT button;
  int lineY;   // separator line
  int bandTop; // top of the button band
};
TInformLayout InformLayout(int width, int height, bool withButton);

// Tests replace the browser: the opener gets the address instead.
void SetInformOpenerForTest(bool (*opener)(const std::string& address));
