// Replays a YM2610 register-write script through the ym2610_* adapter and
// writes the rendered audio (WAV) and the status byte log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Initialises the adapter with these sample ROM images, laid end to end.
void fm_init_with_images(const std::vector<std::vector<uint8_t>> &images);

// Renders SCRIPT (a scripts/NAME.txt file) into OUT_DIR/NAME.wav and
// OUT_DIR/NAME.status. Returns an empty string on success, else a message.
std::string fm_replay_script(const std::string &script, const std::string &out_dir);
