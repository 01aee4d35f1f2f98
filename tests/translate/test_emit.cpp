// The emitter fails loudly: an instruction it cannot translate (an unknown
// operation, an operand of a kind its handler does not take) is an error
// naming the instruction's address, never a comment in the output; and every
// word the decoder knows is translated without one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "translate/translate.h"

namespace {

struct words_at {
    uint32_t pc;
    std::vector<uint16_t> w;
};

unsigned read_word(void *context, uint32_t address)
{
    const words_at *m = (const words_at *)context;
    uint32_t i = (address - m->pc) / 2;
    return i < m->w.size() ? m->w[i] : 0;
}

// A routine of the one instruction at pc.
tr_routine one_insn(uint32_t pc, std::vector<uint16_t> words)
{
    words_at m{pc, std::move(words)};
    tr_routine r;
    r.start = pc;
    r.entries.push_back(pc);
    tr_insn ti;
    m68k_decode(pc, read_word, &m, &ti.d);
    ti.next_in_place = false;
    r.insns[pc] = ti;
    return r;
}

TEST(Emit, UntranslatableInstructionIsAnErrorNamingItsAddress)
{
    m68k_table_init();
    struct {
        const char *what;
        std::vector<uint16_t> words;
        std::function<void(m68k_insn &)> spoil;
    } cases[] = {
        {"unknown operation", {0x4E71}, [](m68k_insn &d) { d.op = M68K_OP_COUNT; }},
        {"unknown source operand", {0x3401},   // MOVE.W D1,D2
         [](m68k_insn &d) { d.src.kind = M68K_EA_USP; }},
        {"unknown destination operand", {0x3481},   // MOVE.W D1,(A2)
         [](m68k_insn &d) { d.dst.kind = M68K_EA_CCR; }},
        {"EXG of no register", {0xC141},   // EXG D0,D1
         [](m68k_insn &d) { d.dst.kind = M68K_EA_IMM; }},
        {"MOVEP without a displacement", {0x0109, 0x0010},   // MOVEP.W (16,A1),D0
         [](m68k_insn &d) { d.src.kind = M68K_EA_AIND; }},
        {"MOVEM without its operands", {0x4840},   // SWAP D0
         [](m68k_insn &d) { d.op = M68K_OP_MOVEM; }},
        {"exception without a vector", {0x4E41},   // TRAP #1
         [](m68k_insn &d) { d.vector = 0; }},
    };
    for (auto &c : cases) {
        tr_routine r = one_insn(0x00ABCE, c.words);
        c.spoil(r.insns.begin()->second.d);
        std::string text;
        testing::internal::CaptureStderr();
        EXPECT_EQ(tr_emit_routine(r, &text), -1) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("error: cannot translate the instruction at 0x00ABCE (", 0), 0u)
            << c.what << ": " << err;
        EXPECT_EQ(text, "") << c.what;
    }
}

// Every first word, with zero extension words, decodes to an instruction
// that the emitter translates: no operation falls between the families.
TEST(Emit, EveryDecodedWordTranslates)
{
    m68k_table_init();
    unsigned failed = 0;
    testing::internal::CaptureStderr();
    for (unsigned w = 0; w < 0x10000; w++) {
        tr_routine r = one_insn(0x001000, {(uint16_t)w});
        std::string text;
        int rc = tr_emit_routine(r, &text);
        if (rc != 0 && failed++ < 5)
            ADD_FAILURE() << std::hex << w << " is not translated";
        if (rc == 0 && text.find("/*") != std::string::npos && failed++ < 5)
            ADD_FAILURE() << std::hex << w << ": a comment in the output";
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(failed, 0u);
}

} // namespace
