// The program's end once it has been asked for (a termination signal: the desktop's log-out, a
// service manager's stop). From then on nothing new waits for the user: ShowMessageBox answers at once
// with the answer that changes nothing, the start-up script is stopped and runs no more, and the main
// window's exit work runs as File > Exit's does. Safe from any thread.
#pragma once

void RequestProgramEnd();
bool IsProgramEndRequested();
// For tests: the program runs on as though no end had been asked for.
void ResetProgramEndForTests();

// The main window's exit has begun (File > Exit, the tray's Exit, a signal): what reaches the
// program from now on (a channel handed over by a second start) is not taken. Safe from any thread.
void MarkProgramExiting();
bool IsProgramExiting();

// SIGTERM and SIGINT ask for the end at once, from whichever thread takes them (so that the start-up
// script, busy in a loop of its own on the window's thread, stops at its next instruction), and
// `onSignal` is then called on the thread that runs the default GLib main context's loop. The
// handlers stay for the rest of the process: a signal that comes while the program is ending, or
// after its loop has ended, changes nothing (never the default action, which would end the process
// before its exit work is done). A later call replaces `onSignal`; null stops the calls (the end is
// still asked for).
void ListenForTerminationSignals(void (*onSignal)());
