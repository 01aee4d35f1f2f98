// PNG writer. Placeholder: reports failure.
#include "png.h"

int write_png(const char *path, const uint32_t *pixels, int width, int height)
{
    (void)path; (void)pixels; (void)width; (void)height;
    return -1;
}
