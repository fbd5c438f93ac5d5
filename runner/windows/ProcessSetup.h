#pragma once

namespace nolu::win {

// Where the process's standard output goes after start-up.
enum class ConsoleUse {
  Parent,  // the console of the program that started it (a command prompt)
  Own,     // one of its own, opened because a debugger runs and no parent has one
  None,    // started from the desktop: output is lost
};

// Attaches to the parent's console; only when that fails and a debugger is
// attached does the process open a console of its own.
ConsoleUse attachConsole();

// Gives the process a console of its own and points standard output and
// standard error at it. False (the streams left as they were) when the
// system gives no console.
bool openOwnConsole();

// The main thread's single-threaded COM apartment, which the UI's system
// dialogs and drag and drop need. Entered before the window; left after the
// message loop only (an early exit leaves it to process exit).
void enterComApartment();
void leaveComApartment();

}  // namespace nolu::win
