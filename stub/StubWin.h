// The stub main window: created hidden, timer 1 drives the setup or the
// agent, and its message loop runs until the work is done.
#pragma once

// Runs the main window of this process until its message loop ends.
void RunStubMainWindow();
