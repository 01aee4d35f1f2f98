// Z80 CPU kit over z80ex. z80ex executes a prefix byte as a step of its
// own, may refuse an interrupt at an instruction boundary (after EI, inside
// a prefix sequence) and asks the bus for the interrupt vector byte; this
// layer turns that into whole-instruction steps with latched requests.
#include "z80/z80.h"

#include <z80ex.h>

static Z80EX_CONTEXT *z80_core(z80_context *z)
{
    return static_cast<Z80EX_CONTEXT *>(z->core);
}

static void z80_load_regs(z80_context *z)
{
    Z80EX_CONTEXT *c = z80_core(z);
    z->pc = z80ex_get_reg(c, regPC);
    z->a = (uint8_t)(z80ex_get_reg(c, regAF) >> 8);
    z->b = (uint8_t)(z80ex_get_reg(c, regBC) >> 8);
}

static Z80EX_BYTE z80_cb_mread(Z80EX_CONTEXT *, Z80EX_WORD addr, int, void *data)
{
    z80_context *z = static_cast<z80_context *>(data);
    return z->mem_read_cb(z->user, addr);
}

static void z80_cb_mwrite(Z80EX_CONTEXT *, Z80EX_WORD addr, Z80EX_BYTE value, void *data)
{
    z80_context *z = static_cast<z80_context *>(data);
    z->mem_write_cb(z->user, addr, value);
}

static Z80EX_BYTE z80_cb_pread(Z80EX_CONTEXT *, Z80EX_WORD port, void *data)
{
    z80_context *z = static_cast<z80_context *>(data);
    z80_load_regs(z);
    return z->port_read_cb(z, (uint8_t)port);
}

static void z80_cb_pwrite(Z80EX_CONTEXT *, Z80EX_WORD port, Z80EX_BYTE value, void *data)
{
    z80_context *z = static_cast<z80_context *>(data);
    z80_load_regs(z);
    z->port_write_cb(z, (uint8_t)port, value);
}

// Nothing drives the data bus during an interrupt acknowledge: mode 0 then
// executes RST 38h and mode 2 reads its vector from I * 256 + 0xFF.
static Z80EX_BYTE z80_cb_intread(Z80EX_CONTEXT *, void *)
{
    return 0xFF;
}

void z80_init(z80_context *z)
{
    if (!z->core)
        z->core = z80ex_create(z80_cb_mread, z, z80_cb_mwrite, z, z80_cb_pread, z,
                               z80_cb_pwrite, z, z80_cb_intread, z);
    z80ex_reset(z80_core(z));
    z->mem_read_cb = nullptr;
    z->mem_write_cb = nullptr;
    z->port_read_cb = nullptr;
    z->port_write_cb = nullptr;
    z->user = nullptr;
    z->tstates = 0;
    z->irq = 0;
    z->nmi = 0;
    z80_load_regs(z);
}

int z80_step(z80_context *z)
{
    Z80EX_CONTEXT *c = z80_core(z);
    int t = 0;
    do
        t += z80ex_step(c);
    while (z80ex_last_op_type(c) != 0);

    // A refused NMI stays requested and is tried again after the next
    // instruction; a refused maskable request is the owner's level.
    if (z->nmi) {
        int n = z80ex_nmi(c);
        if (n > 0) {
            t += n;
            z->nmi = 0;
        }
    } else if (z->irq) {
        int n = z80ex_int(c);
        if (n > 0) {
            t += n;
            z->irq = 0;
        }
    }
    z->tstates += (uint64_t)t;
    return t;
}

void z80_gen_nmi(z80_context *z)
{
    z->nmi = 1;
}

int z80_idling(z80_context *z)
{
    Z80EX_CONTEXT *c = z80_core(z);
    if (z->nmi || !z80ex_doing_halt(c))
        return 0;
    return !z->irq || !z80ex_get_reg(c, regIFF1);
}

uint64_t z80_idle(z80_context *z, uint64_t steps)
{
    Z80EX_CONTEXT *c = z80_core(z);
    // The engine counts R in a wider word and shows its low seven bits
    // (bit 7 lives apart), so advancing the word by the step count leaves
    // it as that many fetches would.
    z80ex_set_reg(c, regR, (Z80EX_WORD)(z80ex_get_reg(c, regR) + steps));
    z->tstates += 4 * steps;
    return 4 * steps;
}

void z80_get_regs(z80_context *z, z80_regs *out)
{
    Z80EX_CONTEXT *c = z80_core(z);
    out->af = z80ex_get_reg(c, regAF);
    out->bc = z80ex_get_reg(c, regBC);
    out->de = z80ex_get_reg(c, regDE);
    out->hl = z80ex_get_reg(c, regHL);
    out->af2 = z80ex_get_reg(c, regAF_);
    out->bc2 = z80ex_get_reg(c, regBC_);
    out->de2 = z80ex_get_reg(c, regDE_);
    out->hl2 = z80ex_get_reg(c, regHL_);
    out->ix = z80ex_get_reg(c, regIX);
    out->iy = z80ex_get_reg(c, regIY);
    out->sp = z80ex_get_reg(c, regSP);
    out->pc = z80ex_get_reg(c, regPC);
    out->i = (uint8_t)z80ex_get_reg(c, regI);
    out->r = (uint8_t)((z80ex_get_reg(c, regR) & 0x7F) | (z80ex_get_reg(c, regR7) & 0x80));
    out->iff1 = (uint8_t)z80ex_get_reg(c, regIFF1);
    out->iff2 = (uint8_t)z80ex_get_reg(c, regIFF2);
    out->im = (uint8_t)z80ex_get_reg(c, regIM);
    out->halted = (uint8_t)z80ex_doing_halt(c);
}
