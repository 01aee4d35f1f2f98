// PNG screenshot writer.
#pragma once

#include <cstdint>

int write_png(const char *path, const uint32_t *pixels, int width, int height);
