/*
 * Link-time fakes for the sound, palette, video and kavo calls, plus helpers that build a test
 * board and issue one bus access. Each faked call appends its name and hex arguments to one shared
 * log, so a test can check which calls came and in what order. Reads return values the test
 * preset, except palette words, which are kept per bank.
 */
#include "fakes.h"

#include <cstdio>
#include <map>

#include "machine/audio.h"
#include "machine/kavo.h"
#include "machine/pv_runtime.h"
#include "machine/video.h"

std::vector<std::string> g_calls;
uint16_t g_kavo_value;
uint8_t g_audio_reply;

// Keyed by the address exactly as passed; a word that was never written reads as 0.
static std::map<uint32_t, uint16_t> s_pal[2];
static int s_pal_bank;

static void record(const char *fn, uint32_t arg)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%s(%X)", fn, arg);
    g_calls.push_back(buf);
}

static void record2(const char *fn, uint32_t arg, uint32_t value)
{
    // For example, pal_write with 0x400000 and 0x7FFF logs "pal_write(400000,7FFF)".
    char buf[64];
    snprintf(buf, sizeof buf, "%s(%X,%X)", fn, arg, value);
    g_calls.push_back(buf);
}

void fakes_clear(void)
{
    g_calls.clear();
    g_kavo_value = 0;
    g_audio_reply = 0;
    s_pal[0].clear();
    s_pal[1].clear();
    s_pal_bank = 0;
}

std::string fakes_calls(void)
{
    std::string s;
    for (const std::string &c : g_calls) {
        if (!s.empty())
            s += ' ';
        s += c;
    }
    return s;
}

// Neither palette helper logs a call or depends on the selected bank; bank must be 0 or 1.
uint16_t fake_pal_word(int bank, uint32_t addr) { return s_pal[bank][addr]; }
void fake_pal_set(int bank, uint32_t addr, uint16_t value) { s_pal[bank][addr] = value; }

uint16_t kavo_read(uint32_t addr)
{
    record("kavo_read", addr);
    return g_kavo_value;
}

void kavo_write(uint32_t addr, uint16_t value) { record2("kavo_write", addr, value); }

uint16_t pal_read(uint32_t addr)
{
    record("pal_read", addr);
    return s_pal[s_pal_bank][addr];
}

void pal_write(uint32_t addr, uint16_t value)
{
    record2("pal_write", addr, value);
    s_pal[s_pal_bank][addr] = value;
}

void pal_select_bank(int value)
{
    record("pal_select_bank", (uint32_t)value);
    // The log keeps the raw argument, while any nonzero value selects bank 1.
    s_pal_bank = value ? 1 : 0;
}

void video_set_fix_bios(int value) { record("video_set_fix_bios", (uint32_t)value); }
void audio_select_bios_rom(int flag) { record("audio_select_bios_rom", (uint32_t)flag); }
void audio_command(uint8_t cmd) { record("audio_command", cmd); }

uint8_t audio_reply(void)
{
    g_calls.push_back("audio_reply()");
    return g_audio_reply;
}

// Byte at offset o: distinct for every 64 KB page (31 is odd) and varying
// within a page, so a read from the wrong page or offset shows.
static uint8_t pattern(uint64_t o, unsigned salt)
{
    return (uint8_t)((o >> 16) * 31u + (o >> 8) * 7u + o + salt);
}

void board_make(test_board *tb, uint64_t prom_size, int has_backup)
{
    tb->prom.resize(prom_size);
    for (uint64_t o = 0; o < prom_size; o++)
        tb->prom[o] = pattern(o, 0);
    tb->bios.resize(0x20000);
    // The even salt keeps bit 0 and the odd XOR flips it, so a BIOS byte never equals the PROM
    // byte at the same offset.
    for (uint64_t o = 0; o < tb->bios.size(); o++)
        tb->bios[o] = pattern(o, 0x5A) ^ 0xC3;
    // Taken after both resizes, which may move the storage; resizing a vector later would
    // invalidate these pointers.
    tb->board.prom = tb->prom.data();
    tb->board.prom_size = prom_size;
    tb->board.bios = tb->bios.data();
    tb->board.has_backup = has_backup;
    bus_init(&tb->board);
    // Drops anything logged during bus_init, and also presets, so set reply values after this
    // call.
    fakes_clear();
}

static uint16_t word_at(const std::vector<uint8_t> &img, uint64_t offset)
{
    // Big-endian: bytes 12 34 give 0x1234. offset + 1 must lie inside the image.
    return (uint16_t)((img[offset] << 8) | img[offset + 1]);
}

uint16_t prom_word(const test_board *tb, uint64_t offset) { return word_at(tb->prom, offset); }
uint16_t bios_word(const test_board *tb, uint64_t offset) { return word_at(tb->bios, offset); }

uint32_t run_access(op_kind op, uint32_t a, uint32_t v)
{
    switch (op) {
    case R8: return pv_r8(a);
    case R16: return pv_r16(a);
    case R32: return pv_r32(a);
    case W8: pv_w8(a, (uint8_t)v); break;
    case W16: pv_w16(a, (uint16_t)v); break;
    case W32: pv_w32(a, v); break;
    }
    // Writes return 0.
    return 0;
}
