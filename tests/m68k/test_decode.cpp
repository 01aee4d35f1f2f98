// The shared opcode table's decoder and the disassembler built on it.
#include "flat_memory.h"

#include "m68k/m68k.h"
#include "m68k/m68k_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// Expected PC-relative text and branch targets in these tests are absolute, so they change with
// this address.
constexpr uint32_t k_at = 0x2000;

// Words beyond the list keep what an earlier call left there, so a case has to supply every
// extension word its instruction reads.
void put(std::initializer_list<uint16_t> words) {
    uint32_t a = k_at;
    for (uint16_t w : words) {
        flat_put16(a, w);
        a += 2;
    }
}

// Reader callback for m68k_decode. The context pointer is unused, hence the nullptr at the calls,
// and going through flat_get16 keeps decoding out of the access log.
unsigned read_flat(void *, uint32_t address) { return flat_get16(address); }

struct dasm_case {
    // An initializer_list does not own its words. They live as long as the brace-initialised cases
    // array in the test, so a copy of a case must not outlive that array.
    std::initializer_list<uint16_t> words;
    const char *text;
    unsigned length;
};

// PC-relative operands and branches are printed as the resolved address: the word 0x303A with
// displacement 0x10 gives 0x2000 + 2 + 0x10 = $2012, counted from the extension word and not from
// the opcode.
TEST(M68kDisassembler, MotorolaSyntax) {
    flat_init();
    m68k_init();
    const dasm_case cases[] = {
        {{0x2218}, "move.l (a0)+,d1", 2},
        {{0x3028, 0x0010}, "move.w $10(a0),d0", 4},
        {{0x3030, 0x10F0}, "move.w -$10(a0,d1.w),d0", 4},
        {{0x2038, 0x1234}, "move.l $1234.w,d0", 4},
        {{0x23F9, 0x00C0, 0x0402, 0x0010, 0xFD80}, "move.l $c00402.l,$10fd80.l", 10},
        {{0x303A, 0x0010}, "move.w $2012(pc),d0", 4},
        {{0x303B, 0xA8FE}, "move.w $2000(pc,a2.l),d0", 4},
        {{0x48E7, 0xFFFE}, "movem.l d0-d7/a0-a6,-(a7)", 4},
        {{0x4CDF, 0x7FFF}, "movem.l (a7)+,d0-d7/a0-a6", 4},
        {{0x4C9F, 0x0007}, "movem.w (a7)+,d0-d2", 4},
        {{0x6000 | 0x1E}, "bra.s $2020", 2},
        {{0x6600, 0xFFFE}, "bne.w $2000", 4},
        {{0x51C8, 0xFFFE}, "dbra d0,$2000", 4},
        {{0x5BC9, 0x0010}, "dbmi d1,$2012", 4},
        {{0x5248}, "addq.w #1,a0", 2},
        {{0x7EFC}, "moveq #-4,d7", 2},
        {{0x003C, 0x0010}, "ori.b #$10,ccr", 4},
        {{0x027C, 0xF8FF}, "andi.w #$f8ff,sr", 4},
        {{0x46FC, 0x2700}, "move.w #$2700,sr", 4},
        {{0x40E7}, "move.w sr,-(a7)", 2},
        {{0xE1D0}, "asl.w (a0)", 2},
        {{0xE149}, "lsl.w #8,d1", 2},
        {{0xED3C}, "rol.b d6,d4", 2},
        {{0x0880, 0x0003}, "bclr #$3,d0", 4},
        {{0x4E4F}, "trap #15", 2},
        {{0x4E56, 0xFFF0}, "link a6,#-$10", 4},
        {{0x4E5E}, "unlk a6", 2},
        {{0x4E75}, "rts", 2},
        {{0x4E72, 0x2000}, "stop #$2000", 4},
        {{0x4E60}, "move.l a0,usp", 2},
        {{0x4EB9, 0x00C0, 0x0402}, "jsr $c00402.l", 6},
        {{0x41F9, 0x0010, 0x0000}, "lea $100000.l,a0", 6},
        {{0xC141}, "exg d0,d1", 2},
        {{0xC34F}, "exg a1,a7", 2},
        {{0xB308}, "cmpm.b (a0)+,(a1)+", 2},
        {{0xD389}, "addx.l -(a1),-(a1)", 2},
        {{0xC300}, "abcd d0,d1", 2},
        {{0x0188, 0x0004}, "movep.w d0,$4(a0)", 4},
        {{0x85D8}, "divs (a0)+,d2", 2},
        {{0x47AE, 0x0010}, "chk.w $10(a6),d3", 4},
        {{0x57C0}, "seq d0", 2},
        {{0x4AFC}, "illegal", 2},
        {{0x4AFB}, "dc.w $4afb", 2},
        {{0xA123}, "dc.w $a123", 2},
        {{0xF800}, "dc.w $f800", 2},
        {{0x0C79, 0x003C, 0x0010, 0x0000}, "cmpi.w #$3c,$100000.l", 8},
        {{0x0CB9, 0x1234, 0x5678, 0x0010, 0x0000}, "cmpi.l #$12345678,$100000.l", 10},
    };
    for (const dasm_case &c : cases) {
        put(c.words);
        char buf[80];
        // The non-zero fill means the text can end in the right place only if the disassembler
        // writes its own terminator.
        std::memset(buf, 'x', sizeof buf);
        unsigned len = m68k_disassemble(buf, k_at, M68K_CPU_TYPE_68000);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(len, c.length) << c.text;
    }
}

TEST(M68kDisassembler, EveryFirstWordFitsItsBufferAndAgreesWithDecode) {
    flat_init();
    m68k_init();
    for (unsigned w = 0; w < 65536; w++) {
        // Four extension words follow the opcode because the longest instruction is 10 bytes. They
        // differ from one another and have the top bit set, so word displacements come out
        // negative and print with a sign.
        put({(uint16_t)w, 0x8001, 0x8002, 0x8003, 0x8004});
        char buf[80];
        std::memset(buf, 0x7F, sizeof buf);
        unsigned len = m68k_disassemble(buf, k_at, M68K_CPU_TYPE_68000);
        m68k_insn in;
        unsigned dlen = m68k_decode(k_at, read_flat, nullptr, &in);
        // Strictly less than the limit, which leaves room for the terminating zero.
        ASSERT_LT(std::strlen(buf), (size_t)M68K_DISASM_MAX) << std::hex << w;
        ASSERT_EQ(len, dlen) << std::hex << w;
        ASSERT_TRUE(len >= 2 && len <= 10) << std::hex << w;
        bool dc = std::strncmp(buf, "dc.w", 4) == 0;
        bool none = in.op == M68K_OP_UNDEF || in.op == M68K_OP_LINEA || in.op == M68K_OP_LINEF;
        // Checked in both directions: a word without an instruction must print as dc.w, and a real
        // instruction must not.
        ASSERT_EQ(dc, none) << std::hex << w << " " << buf;
    }
}

TEST(M68kDecode, InstructionsForTheTranslator) {
    flat_init();
    m68k_init();
    // Reused by every block below, so a field the decoder failed to write would still hold the
    // previous result. The jmp (a0) check relies on this: has_target was true after the jsr and
    // must come back false.
    m68k_insn in;

    put({0x6600, 0x0010}); // bne.w
    EXPECT_EQ(m68k_decode(k_at, read_flat, nullptr, &in), 4u);
    EXPECT_EQ(in.flow, M68K_FLOW_COND);
    EXPECT_TRUE(in.has_target);
    EXPECT_EQ(in.target, k_at + 2 + 0x10);
    // The condition is bits 8 to 11 of the opcode, 6 in 0x6600.
    EXPECT_EQ(in.cond, 6);

    put({0x4EB9, 0x00C0, 0x0402}); // jsr $c00402
    m68k_decode(k_at, read_flat, nullptr, &in);
    EXPECT_EQ(in.flow, M68K_FLOW_CALL);
    EXPECT_TRUE(in.has_target);
    EXPECT_EQ(in.target, 0xC00402u);
    EXPECT_EQ(in.cycles, 20);

    put({0x4ED0}); // jmp (a0): no constant target
    m68k_decode(k_at, read_flat, nullptr, &in);
    EXPECT_EQ(in.flow, M68K_FLOW_JUMP);
    EXPECT_FALSE(in.has_target);

    put({0x4EFB, 0x0006}); // jmp $8(pc,d0.w): a jump table
    m68k_decode(k_at, read_flat, nullptr, &in);
    EXPECT_EQ(in.flow, M68K_FLOW_JUMP);
    EXPECT_FALSE(in.has_target);
    EXPECT_EQ(in.src.kind, M68K_EA_PCINDEX);
    // The value is the table base without the index: 0x2000 + 2 + 6 = 0x2008. The register number
    // in index, here 0 for d0, is kept apart because its contents are known only at run time.
    EXPECT_EQ(in.src.value, k_at + 2 + 6);
    EXPECT_EQ(in.src.index, 0);

    put({0x48E7, 0xFFFE}); // movem.l d0-d7/a0-a6,-(a7): 8 + 15 * 8
    m68k_decode(k_at, read_flat, nullptr, &in);
    EXPECT_EQ(in.cycles, 128);
    EXPECT_EQ(in.src.kind, M68K_EA_REGLIST);
    // The mask is the extension word as it stands. For a predecrement destination its bits run
    // backwards, bit 0 being a7 and bit 15 d0, so 0xFFFE leaves out a7 alone.
    EXPECT_EQ(in.src.value, 0xFFFEu);
    EXPECT_EQ(in.dst.kind, M68K_EA_PREDEC);
    EXPECT_EQ(in.dst.reg, 7);

    put({0x0C2D, 0x003C, 0x0010}); // cmpi.b #$3c,$10(a5)
    m68k_decode(k_at, read_flat, nullptr, &in);
    EXPECT_EQ(in.op, M68K_OP_CMPI);
    EXPECT_EQ(in.size, 1);
    EXPECT_EQ(in.src.kind, M68K_EA_IMM);
    EXPECT_EQ(in.src.value, 0x3Cu);
    EXPECT_EQ(in.dst.kind, M68K_EA_DISP);
    EXPECT_EQ(in.dst.disp, 0x10);
    // A byte immediate still occupies a whole extension word: 2 for the opcode, 2 for the
    // immediate and 2 for the displacement.
    EXPECT_EQ(in.length, 6);
    EXPECT_EQ(in.nwords, 3);
    EXPECT_EQ(in.words[1], 0x003C);
    EXPECT_EQ(in.cycles, 8 + 8);

    put({0x4E4B}); // trap #11
    m68k_decode(k_at, read_flat, nullptr, &in);
    EXPECT_EQ(in.flow, M68K_FLOW_EXCEPTION);
    // TRAP vectors start at 32, so trap #11 uses 32 + 11. The 4 cycles leave out the 34 of the
    // exception entry, which the interpreter adds for a total of 38.
    EXPECT_EQ(in.vector, 43);
    EXPECT_EQ(in.cycles, 4);

    put({0x46DF}); // move (a7)+,sr
    m68k_decode(k_at, read_flat, nullptr, &in);
    EXPECT_EQ(in.flow, M68K_FLOW_SR_WRITE);
    EXPECT_TRUE(in.flags & M68K_F_PRIVILEGED);
    EXPECT_EQ(in.cycles, 16);

    put({0x82C0}); // divu d0,d1
    m68k_decode(k_at, read_flat, nullptr, &in);
    // A possible zero divide does not change the flow; it is reported by the flag alone, and the
    // 140 cycles are those without the trap.
    EXPECT_EQ(in.flow, M68K_FLOW_NEXT);
    EXPECT_TRUE(in.flags & M68K_F_MAY_TRAP);
    EXPECT_EQ(in.cycles, 140);

    put({0x7EFC}); // moveq #-4,d7
    m68k_decode(k_at, read_flat, nullptr, &in);
    EXPECT_EQ(in.src.kind, M68K_EA_QUICK);
    // The 8-bit immediate 0xFC is already sign-extended to 32 bits in value.
    EXPECT_EQ(in.src.value, 0xFFFFFFFCu);

    // For a branch the arguments are taken and word-sized; for dbcc they are condition true and
    // counter expired.
    EXPECT_EQ(m68k_time_branch(1, 0), 10);
    EXPECT_EQ(m68k_time_branch(0, 0), 8);
    EXPECT_EQ(m68k_time_branch(0, 1), 12);
    EXPECT_EQ(m68k_time_dbcc(1, 0), 12);
    EXPECT_EQ(m68k_time_dbcc(0, 1), 14);
    EXPECT_EQ(m68k_time_dbcc(0, 0), 10);
    // Register shift counts are taken modulo 64: 0x41 counts as 1, giving 6 + 2 * 1 = 8. A long
    // shift starts from 8, so a count of 63 costs 8 + 2 * 63 = 134.
    EXPECT_EQ(m68k_time_shift(1, 0x41), 8);
    EXPECT_EQ(m68k_time_shift(4, 63), 134);
}

TEST(M68kDecode, TableClassifiesEveryWord) {
    // Only the table is set up here, so lookups must work without m68k_init.
    m68k_table_init();
    unsigned undefined = 0;
    for (unsigned w = 0; w < 65536; w++) {
        const m68k_opinfo *o = m68k_opinfo_get(w);
        ASSERT_LT(o->op, M68K_OP_COUNT);
        if (o->op == M68K_OP_UNDEF) {
            undefined++;
            EXPECT_EQ(o->vector, 4);
            // An undefined word has no time of its own; running it costs just the 34 cycles of the
            // exception entry.
            EXPECT_EQ(o->cycles, 0);
        }
    }
    // Spot checks of words the 68000 does not define.
    const unsigned not_68000[] = {0x42C0, 0x4E7A, 0x49C0, 0x4100, 0x0E10, 0x4E74, 0x06FC, 0x7100};
    for (unsigned w : not_68000)
        EXPECT_EQ(m68k_opinfo_get(w)->op, M68K_OP_UNDEF) << std::hex << w;
    // A loose lower bound, which catches a table that gives nearly every word an instruction.
    EXPECT_GT(undefined, 1000u);
}

} // namespace

namespace {

// Every first word run once in the interpreter: the instruction it executes
// must be as long as the decoder says, and an instruction of fixed time must
// take the table's time. This ties the translator's view of the code to
// what the interpreter does.
TEST(M68kDecode, InterpreterAgreesWithDecoderOnLengthAndTime) {
    flat_init();
    m68k_init();
    constexpr uint32_t at = 0x1000, handlers = 0x4000, stack = 0x8000;
    unsigned checked_len = 0, checked_time = 0;
    for (unsigned w = 0; w < 65536; w++) {
        // Rewritten for every word because the instruction just run may have stored into the
        // table, for example through $2.w. One shared handler address lets a single PC comparison
        // below detect any trap.
        for (uint32_t v = 0; v < 64; v++)
            flat_put32(v * 4, handlers);
        flat_put16(at, (uint16_t)w);
        for (uint32_t i = 1; i < 5; i++)
            flat_put16(at + 2 * i, 0x0002); // displacements 2, index d0.w + 2, #2, $2.w
        m68k_insn in;
        m68k_decode(at, read_flat, nullptr, &in);
        // A STOP run in an earlier pass would otherwise leave the processor halted, and execute
        // would use up its budget without running the word under test.
        m68k_set_stopped(0);
        m68k_set_irq(0);
        // SR has to come before the stack pointers: its supervisor bit decides which stored
        // pointer the names SSP and USP refer to.
        m68k_set_reg(M68K_REG_SR, 0x2700);
        m68k_set_reg(M68K_REG_SSP, stack);
        m68k_set_reg(M68K_REG_USP, stack - 0x100);
        // Data registers hold 3, a non-zero divisor and a small shift count. Address registers get
        // distinct areas from 0x10800 to 0x10E00, clear of the vectors, code and stack; a7 is left
        // out because SSP has set it.
        for (int r = 0; r < 15; r++)
            m68k_set_reg(r, r < 8 ? 3u : 0x10000u + 0x100u * (unsigned)r);
        m68k_set_reg(M68K_REG_PC, at);
        int cycles = m68k_execute(1);
        uint32_t pc = m68k_get_reg(nullptr, M68K_REG_PC);
        // Only instructions that continue at the next address can be measured by the PC. SR writes
        // qualify because no interrupt request is pending, so lowering the mask lets nothing in.
        if (in.flow != M68K_FLOW_NEXT && in.flow != M68K_FLOW_SR_WRITE)
            continue;
        if (pc == handlers)
            continue; // trapped (zero divide, CHK)
        ASSERT_EQ(pc, at + in.length) << std::hex << w;
        checked_len++;
        // Instructions with either flag are checked for length alone, since the table's figure
        // need not be their whole run time.
        if (!(in.flags & (M68K_F_TIME_VARIES | M68K_F_MAY_TRAP))) {
            ASSERT_EQ(cycles, in.cycles) << std::hex << w;
            checked_time++;
        }
    }
    // The loop skips words in several places; these minimums keep the test from passing after
    // comparing almost nothing.
    EXPECT_GT(checked_len, 40000u);
    EXPECT_GT(checked_time, 30000u);
}

} // namespace
