// A run that a library ends from inside, by calling exit(): the X library
// does so when the connection to the X server breaks.
#pragma once

// From early_exit_arm to early_exit_disarm, an exit of the process on the
// thread that armed it finishes the outputs as at any other end (the
// recording put in place, the WAV header written) and says so first:
// "error: the run ended early: WHY", WHY being what the window saw (the
// connection to the display was lost) or else that a library ended the
// process. The exit status stays the one the library gave.
void early_exit_arm(void);
void early_exit_disarm(void);
