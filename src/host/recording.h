// The recording: raw frames piped into an ffmpeg process, which writes the
// video file.
#pragma once

#include <cstdint>

// Starts the encoder for a recording into path. 0, or -1 after saying why
// not.
int recording_start(const char *path);
// Hands one frame to the encoder (nothing when no recording runs). 0, or -1
// when the recording failed (the encoder stopped reading): it is then ended
// and reported, and the run should end.
int recording_frame(const uint32_t *frame);
// Ends the recording: waits for the encoder to finish its file and puts the
// file in place, or removes what a failed one left and says so. 0, or -1
// when the recording failed, now or earlier in the run (reported once: a
// later call gives 0).
int recording_finish(void);
