/*
 * Holds the test programs as 68000 machine words by address, the addresses translation starts
 * from, and the builder that lays the programs into the two ROM images. Both tables are made on
 * the first call and handed out by reference afterwards. The builder reads only the segments, so a
 * new program needs its words there and its entry among the seeds; with the words alone it lies in
 * the image without being a starting point.
 */
#include "routine_cases.h"

const std::vector<rc_segment> &rc_segments()
{
    static const std::vector<rc_segment> k_segments = {
        {RC_CALLS, {0x222C, 0x4EB9, 0x0005, 0x000E, 0x303C, 0x0374, 0x4EB9, 0x0005, 0x1834,
                    0x4EB9, 0x0004, 0xDF8A, 0x4E75}},
        {RC_SPIN, {0x7000, 0x5280, 0x60FC}},
        {RC_CLEAR, {0x303C, 0x003E, 0x4298, 0x51C8, 0xFFFC, 0x4E75}},
        {RC_JSR_SP, {0x4E97}},
        {RC_RTS, {0x4E75}},
        {RC_DIVU, {0x74FF, 0x82C0, 0x4E75}},
        {RC_DIVS, {0x85D8, 0x4E75}},
        {RC_SR_WRITE, {0x46FC, 0x2000, 0x7001, 0x4E75}},
        {RC_SR_SUPER, {0x46FC, 0x2700, 0x4E75}},
        {RC_RTE, {0x4E73}},
        {RC_SELF, {0x60FE}},
        {RC_ODD, {0x6001}},
        {RC_TRAP, {0x4241, 0x4E4B, 0x4E75}},
        {RC_FILL, {0x3080, 0x51C9, 0xFFFC, 0x4E75}},
        {RC_BRANCH, {0x4A40, 0x6704, 0x7001, 0x4E75, 0x7002, 0x4E75}},
        {RC_CHK, {0x4181, 0x4E75}},
        {RC_ADDX, {0xD181, 0xD583, 0x4E75}},
        {RC_WIDE, {0xD280, 0xD583, 0x4481, 0x4082, 0x4E75}},
        {RC_CARRIES, {0x7000, 0x7400, 0xD283, 0xD580, 0x51CC, 0xFFFA, 0x4E75}},
        {RC_SHIFTS, {0xE3A8, 0x55C2, 0xE248, 0x57C3, 0x4E75}},
        {RC_FRAME, {0x4E56, 0xFFF8, 0x48E7, 0x3F3C, 0x2D40, 0xFFFC, 0x2D42, 0xFFF8, 0x4CDF,
                    0x3CFC, 0x4E5E, 0x4E75}},
        {RC_JTAB, {0x4EFB, 0x1002}},
        {RC_BCD, {0xC308, 0xC308, 0x4E75}},
        {RC_CCR, {0x44FC, 0x001F, 0x6502, 0x7001, 0x4E75}},
        {RC_VECTORS, {0x4E7A, 0xA123, 0xF000, 0xF700, 0x4AFC}},
        {RC_TRAPV, {0x4E76, 0x4E75}},
        {RC_USP, {0x4E61, 0x4E68, 0x4E75}},
        {RC_SR_IMM, {0x027C, 0xF8FF, 0x007C, 0x0700, 0x0A7C, 0x2000, 0x4E75}},
        {RC_SR_READ, {0x40E7, 0x40C1, 0x4E75}},
        {RC_CONST, {0x2039, 0x0010, 0xFFFE, 0x33C0, 0x0011, 0x0000, 0x4E75}},
        {RC_STOP, {0x7001, 0x4E72, 0x2000}},
        {RC_RESET, {0x4E70, 0x4E75}},
        {RC_IDLE, {0x51C8, 0xFFFE, 0x4E75}},
        {RC_BIOS_OR, {0x8002, 0x4EF9, 0x00C1, 0x1002}},
    };
    return k_segments;
}

const std::vector<uint32_t> &rc_seeds()
{
    // Some seeds lie inside a segment, such as RC_DIVU_B and RC_BIOS_JMP, to give a program a
    // second entry. Return addresses and loop heads are left out, because the analysis has to find
    // those itself.
    static const std::vector<uint32_t> k_seeds = {
        RC_CALLS, RC_CALLS_B, RC_SPIN, RC_CLEAR, RC_JSR_SP, RC_RTS, RC_DIVU, RC_DIVU_B,
        RC_DIVS, RC_SR_WRITE, RC_SR_SUPER, RC_RTE, RC_SELF, RC_ODD, RC_TRAP, RC_FILL,
        RC_BRANCH, RC_CHK, RC_ADDX, RC_WIDE, RC_CARRIES, RC_SHIFTS, RC_FRAME, RC_JTAB,
        RC_BCD, RC_CCR, RC_VECTORS, RC_VECTORS + 2, RC_VECTORS + 4, RC_VECTORS + 6,
        RC_VECTORS + 8, RC_TRAPV, RC_USP, RC_USP + 2, RC_SR_IMM, RC_SR_READ, RC_CONST, RC_STOP,
        RC_RESET, RC_IDLE, RC_BIOS_OR, RC_BIOS_JMP,
    };
    return k_seeds;
}

namespace {

// Stores the high byte first, as the 68000 reads it. The offset is not checked, so callers must
// stay within the image.
void put16(std::vector<uint8_t> &m, uint32_t off, uint16_t w)
{
    m[off] = (uint8_t)(w >> 8);
    m[off + 1] = (uint8_t)w;
}

} // namespace

void rc_build(std::vector<uint8_t> *prom, std::vector<uint8_t> *bios)
{
    prom->assign(0x100000, 0);
    bios->assign(0x20000, 0);
    // The fill has to come before the vectors and programs, which overwrite parts of it.
    for (uint32_t a = 0; a < prom->size(); a += 2)
        put16(*prom, a, 0x4AFC);
    for (uint32_t a = 0; a < bios->size(); a += 2)
        put16(*bios, a, 0x4AFC);
    // Each vector is a long word, high half first: vector 1 puts 0x0000 at offset 4 and 0xE004 at
    // offset 6. No segment lies at the handler addresses, so each handler is an ILLEGAL word.
    for (unsigned v = 0; v < 64; v++) {
        put16(*prom, 4 * v, (uint16_t)(rc_handler(v) >> 16));
        put16(*prom, 4 * v + 2, (uint16_t)rc_handler(v));
    }
    for (const rc_segment &s : rc_segments()) {
        // Addresses from 0xC00000 up go to the system ROM, less that base: 0xC00400 becomes offset
        // 0x400. A segment must fit wholly inside its ROM.
        std::vector<uint8_t> &m = s.addr >= 0xC00000 ? *bios : *prom;
        uint32_t off = s.addr >= 0xC00000 ? s.addr - 0xC00000 : s.addr;
        for (uint16_t w : s.words) {
            put16(m, off, w);
            off += 2;
        }
    }
}
