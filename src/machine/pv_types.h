// Plain records that pass between the machine and the host: the player
// inputs of one frame and one frame of stereo sound.
#pragma once

#include <cstdint>

// The controls of one frame; a set bit or a non-zero byte is pressed (the
// I/O ports turn them into their active-low values).
struct pv_inputs {
    // Joystick bytes: 0x01 up 0x02 down 0x04 left 0x08 right, 0x10-0x80 A-D.
    uint8_t p1, p2;
    uint8_t start, start2;
    uint8_t select, select2;
    uint8_t coin, coin2;
    uint8_t service, test;
};

// One frame of stereo output; buffers hold frames as interleaved left,
// right 16-bit values.
struct stereo_sample {
    int16_t left;
    int16_t right;
};
static_assert(sizeof(stereo_sample) == 2 * sizeof(int16_t), "frames are two packed samples");
