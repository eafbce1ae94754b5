#pragma once

/** Only in the standalone program: the signals that end a program on a user's or a session's
    request quit it as its window's close button does, keeping its settings. */
namespace zr7
{
/** From now on SIGTERM (a shell's kill, a session that ends), SIGINT (Ctrl-C) and SIGHUP (a
    closed terminal) ask the application to quit. Call it once the message loop exists: the
    framework installs its own SIGINT handler as it starts, which quits without the knobs. */
void quitOnTerminationSignals();

/** The status to end with when, after such a signal, quitting does not finish in time (an
    audio device that never closes): by then the settings are saved, or not. */
void setStatusIfQuittingStalls (int status);
} // namespace zr7
