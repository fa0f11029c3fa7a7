// The program's end once it has been asked for (a termination signal: the desktop's log-out, a
// service manager's stop). From then on nothing new waits for the user: ShowMessageBox answers at once
// with the answer that changes nothing, the start-up script is stopped and runs no more, and the main
// window's exit work runs as File > Exit's does. Safe from any thread.
#pragma once

void RequestProgramEnd();
bool IsProgramEndRequested();
// For tests: the program runs on as though no end had been asked for.
void ResetProgramEndForTests();
