// Glue to the 68000 interpreter's STOP state: the only code that reads or
// changes it.
#include "core/exec.h"
#include "m68k/m68k.h"

int mus_stopped(void)
{
    return m68k_is_stopped() ? 1 : 0;
}

void mus_set_stopped(void)
{
    m68k_set_stopped(1);
}

void mus_clear_stopped(void)
{
    m68k_set_stopped(0);
}
