#pragma once

/** Only in the standalone program: the signals that end a program on a user's or a session's
    request quit it as its window's close button does, keeping its settings. */
namespace zr7
{
/** From now on SIGTERM (a shell's kill, a session that ends), SIGINT (Ctrl-C) and SIGHUP (a
    closed terminal) ask the application to quit. Call it once the message loop exists: the
    framework installs its own SIGINT handler as it starts, which quits without the knobs. */
void quitOnTerminationSignals();

/** Called once the settings are saved (or could not be), however quitting began: if the
    rest of it does not finish in time (an audio device that never closes), the program ends
    with this status anyway. A signal starts the same clock as it asks to quit. */
void setStatusIfQuittingStalls (int status);
} // namespace zr7
