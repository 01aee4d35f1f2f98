// Small 68000 programs for the routine behaviour tests: placed in one
// program-ROM and system-ROM image, translated at build time by
// gen_routines and compiled into test_tr_routines, which runs them from the
// same image.
#pragma once

#include <cstdint>
#include <vector>

// Where the programs lie (each comment gives the program; the words are in
// routine_cases.cpp).
enum : uint32_t {
    RC_CALLS = 0x05F106,     // MOVE.L (0x4EB9,A4),D1 / ORI.B #$0E,D5 / MOVE.W #$0374,D0 /
                             // JSR $051834 / JSR $04DF8A / RTS
    RC_CALLS_B = 0x05F10E,   //   its second entry (MOVE.W)
    RC_CALLS_RET1 = 0x05F118,
    RC_CALLS_RET2 = 0x05F11E,
    RC_SPIN = 0x001000,      // MOVEQ #0,D0 / loop: ADDQ.L #1,D0 / BRA.S loop
    RC_SPIN_HEAD = 0x001002,
    RC_CLEAR = 0x002000,     // MOVE.W #62,D0 / loop: CLR.L (A0)+ / DBRA D0,loop / RTS
    RC_CLEAR_HEAD = 0x002004,
    RC_JSR_SP = 0x003000,    // JSR (A7)
    RC_RTS = 0x003100,       // RTS
    RC_DIVU = 0x003200,      // MOVEQ #-1,D2 / DIVU D0,D1 / RTS
    RC_DIVU_B = 0x003202,    //   second entry: the DIVU
    RC_DIVS = 0x003300,      // DIVS (A0)+,D2 / RTS
    RC_SR_WRITE = 0x001B34,  // MOVE #$2000,SR / MOVEQ #1,D0 / RTS
    RC_SR_SUPER = 0x003A00,  // MOVE #$2700,SR / RTS
    RC_RTE = 0x003400,       // RTE
    RC_SELF = 0x003500,      // BRA.S * (a routine of that one instruction)
    RC_ODD = 0x003600,       // BRA.S *+3 (an odd target)
    RC_TRAP = 0x003700,      // CLR.W D1 / TRAP #11 / RTS
    RC_FILL = 0x003800,      // loop: MOVE.W D0,(A0) / DBRA D1,loop / RTS
    RC_BRANCH = 0x003900,    // TST.W D0 / BEQ.S +4 / MOVEQ #1,D0 / RTS / MOVEQ #2,D0 / RTS
    RC_CHK = 0x003B00,       // CHK D1,D0 / RTS
    RC_ADDX = 0x003C00,      // ADDX.L D1,D0 / ADDX.L D3,D2 / RTS (a 64-bit add)
    RC_WIDE = 0x003D00,      // ADD.L D0,D1 / ADDX.L D3,D2 / NEG.L D1 / NEGX.L D2 / RTS
    RC_CARRIES = 0x003E00,   // MOVEQ #0,D0 / MOVEQ #0,D2 / loop: ADD.L D3,D1 / ADDX.L D0,D2 /
                             // DBRA D4,loop / RTS (counts the carries of a running sum)
    RC_SHIFTS = 0x003F00,    // LSL.L D1,D0 / SCS D2 / LSR.W #1,D0 / SEQ D3 / RTS
    RC_FRAME = 0x004000,     // LINK A6,#-8 / MOVEM.L D2-D7/A2-A5,-(A7) / MOVE.L D0,-4(A6) /
                             // MOVE.L D2,-8(A6) / MOVEM.L (A7)+,D2-D7/A2-A5 / UNLK A6 / RTS
    RC_JTAB = 0x004100,      // JMP 2(PC,D1.W)
    RC_BCD = 0x004200,       // ABCD -(A0),-(A1) / ABCD -(A0),-(A1) / RTS
    RC_CCR = 0x004300,       // MOVE #$1F,CCR / BCS.S +2 / MOVEQ #1,D0 / RTS
    RC_VECTORS = 0x004400,   // an undefined word (0x4E7A), line A (0xA123), line F (0xF000,
                             // 0xF700), ILLEGAL: each its own routine, two bytes apart
    RC_TRAPV = 0x004500,     // TRAPV / RTS
    RC_USP = 0x004600,       // MOVE A1,USP / MOVE USP,A0 / RTS
    RC_SR_IMM = 0x004700,    // ANDI #$F8FF,SR / ORI #$0700,SR / EORI #$2000,SR / RTS
    RC_SR_READ = 0x004800,   // MOVE SR,-(A7) / MOVE SR,D1 / RTS
    RC_CONST = 0x004900,     // MOVE.L $10FFFE,D0 / MOVE.W D0,$110000 / RTS
    RC_STOP = 0x004A00,      // MOVEQ #1,D0 / STOP #$2000
    RC_RESET = 0x004B00,     // RESET / RTS
    RC_IDLE = 0x004C00,      // DBRA D0,* / RTS (a counted busy wait on one instruction)
    RC_BIOS_OR = 0xC00400,   // OR.B D2,D0 / JMP $C11002
    RC_BIOS_JMP = 0xC00402,
};

// Handler address of exception vector v in the image's vector table.
inline uint32_t rc_handler(unsigned v) { return 0x00E000u + 4u * v; }

struct rc_segment {
    uint32_t addr;
    std::vector<uint16_t> words;
};

const std::vector<rc_segment> &rc_segments();
// The addresses the translation starts from.
const std::vector<uint32_t> &rc_seeds();

// The 1 MB program ROM and the 128 KB system ROM in 68000 byte order: the
// vector table, the programs, and ILLEGAL words everywhere else, so that
// every exit target that lands outside a program is a one-instruction
// routine.
void rc_build(std::vector<uint8_t> *prom, std::vector<uint8_t> *bios);
