// The sprite shrink table: row f shows a sprite of 256 lines in f + 1 lines.
#include "demogen.h"

// Byte i of row f names the source line shown on displayed line i: tile
// index in the high nibble, tile row in the low nibble. Lines past the
// shrunk height point at tile 15, row 15, which sprites leave empty.
bytes gen_shrink_table()
{
    bytes t(0x10000);
    for (int f = 0; f < 256; f++)
        for (int i = 0; i < 256; i++)
            t[size_t(f) * 256 + i] = i <= f ? uint8_t(i * 256 / (f + 1)) : 0xFF;
    return t;
}
