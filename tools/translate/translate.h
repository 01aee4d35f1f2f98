// The offline translator: turns the 68000 program of the program ROM and
// the system ROM into C++ routines for the runtime.
//
// Stages, each usable alone:
//   image    - the 68000 address space as the translator sees it
//   analysis - entry discovery, routine regions, grouping, the CFG facts the
//              emitter needs (in-place targets, budget tests)
//   emit     - one C++ function per routine
//   writer   - the units, the routine table and the manifest
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "m68k/m68k_table.h"
#include "machine/pv_map.h"

// ---------------------------------------------------------------- image

// The three ranges that hold translated code.
enum tr_range { TR_NONE = -1, TR_FIXED = 0, TR_BANK = 1, TR_BIOS = 2 };

struct tr_image {
    const uint8_t *prom = nullptr;   // program ROM, 68000 byte order
    uint64_t prom_size = 0;
    const uint8_t *bios = nullptr;   // system ROM, 68000 byte order, 128 KB
    uint32_t bank = 0;               // bank offset of the window the translator reads
    // Instructions decoded so far, by bank and address (or none there).
    // The ROM bytes must not change once an image has been decoded from.
    mutable std::unordered_map<uint64_t, std::pair<bool, m68k_insn>> decoded;
};

int tr_range_of(uint32_t addr);
// Reads the word at a 68000 address of one of the three ranges; false when
// the address lies outside them.
bool tr_read16(const tr_image *img, uint32_t addr, uint16_t *out);
// Decodes the instruction at addr; false when it cannot be read whole
// inside the range of addr.
bool tr_decode(const tr_image *img, uint32_t addr, m68k_insn *out);
// The long word at a vector of one of the two vector tables (0: the
// program ROM's, 1: the system ROM's).
uint32_t tr_vector(const tr_image *img, int table, unsigned vector);
// The window tag of the bank the image reads (pv_window_tag_of the
// program-ROM offset at the window's first byte), 0 for a program ROM
// without banks. The runtime computes the same value from the bank register.
uint32_t tr_window_tag(const tr_image *img);
// A routine-table address: window entries carry the window tag in bits
// 24-31, so that the runtime calls them only under that bank.
uint32_t tr_table_addr(const tr_image *img, uint32_t entry);
// The lowest bank (0-7) whose window shows the program-ROM megabyte of a
// window tag, or -1 when no bank does (or the program ROM has no banks).
int tr_bank_of_tag(const tr_image *img, uint32_t tag);
// Whether a seed is a window address tagged with another bank's tag than
// the image's: such a seed is left out (tr_seed_addr).
bool tr_seed_other_bank(const tr_image *img, uint32_t seed);
// A seed as an address of this image: a window address tagged (bits 24-31)
// with another bank's tag becomes 1, which no routine can start at; a
// matching tag is dropped; untagged seeds stay as they are.
uint32_t tr_seed_addr(const tr_image *img, uint32_t seed);
// 0x000000-0x00007F: the exception vectors, which the runtime may show from
// the system ROM. No routine starts or runs there.
bool tr_in_vector_area(uint32_t addr);

// ---------------------------------------------------------------- operations

// The emitter's handler families.
enum tr_family : uint8_t {
    TR_FAM_EXCEPTION,   // UNDEF ILLEGAL LINEA LINEF TRAP TRAPV
    TR_FAM_TIME_ONLY,   // NOP RESET
    TR_FAM_MOVE,        // MOVE MOVEA MOVEQ CLR TST
    TR_FAM_NEGATE,      // NEG NEGX NOT
    TR_FAM_UNARY,       // NBCD TAS EXT SWAP
    TR_FAM_ADDRESS,     // EXG LEA PEA LINK UNLK MOVE USP
    TR_FAM_MOVEM,
    TR_FAM_MOVEP,
    TR_FAM_ARITH,       // the two-operand arithmetic and logic operations
    TR_FAM_MULDIV,      // MULU MULS DIVU DIVS CHK
    TR_FAM_BIT,         // BTST BCHG BCLR BSET
    TR_FAM_SHIFT,       // the shifts and rotates
    TR_FAM_SCC,
    TR_FAM_STATUS,      // the status register, the condition codes, RTE
    TR_FAM_TRANSFER,    // RTS RTR JMP JSR BSR
    TR_FAM_BRANCH,      // BRA Bcc DBcc
    TR_FAM_STOP,
};

// Traits of an operation (tr_op_desc::traits).
enum {
    TR_OP_ENDS_FLOW = 1,      // never continues with the next instruction in line
    TR_OP_SELF_TIMED = 2,     // counts its own time (decided at run time, or none)
    TR_OP_SETS_AN = 4,        // sets address registers beyond its operands (EXG, MOVEM, LINK,
                              // UNLK, MOVE USP)
    TR_OP_AN_NO_FLAGS = 8,    // to an address register: no flags written (ADDQ, SUBQ)
    TR_OP_COUNT_KEEPS_X = 16, // by a count register: X not written (a count of 0 keeps it)
    TR_OP_READS_COND = 32,    // reads the flags of its condition (Bcc, DBcc, Scc)
    TR_OP_NOT_IN_CODE = 64,   // not met in code a program runs through (undefined, ILLEGAL,
                              // line A and F, STOP, RESET): the entry finder's streams end there
    TR_OP_PUSHES = 128,       // writes the stack at A7 beyond its operands (PEA LINK JSR BSR)
    TR_OP_DST_READ_ONLY = 256, // only reads its destination operand (compares, tests, LEA, JMP)
};

// One operation: its family and flag effects (M68K_FLAG_* masks). An
// operation that can leave in the middle (zero divide, CHK, TRAPV) reads
// every flag.
struct tr_op_desc {
    m68k_op op;
    tr_family family;
    uint8_t reads;
    uint8_t writes;
    uint16_t traits;
};

// The row of operation op, or null for a value that is no operation.
const tr_op_desc *tr_op_of(unsigned op);

// ---------------------------------------------------------------- analysis

struct tr_options {
    unsigned max_insns = 400;        // routine size at which branches stop being taken in place
    bool find = false;               // look for entries beyond the given seeds (below)
    bool vectors = true;             // ... the exception vectors among them
};

// Where an entry came from, in the order the sources are consulted. The
// constant exits of a routine come from the source of its entry.
enum tr_source {
    TR_SRC_SEED,       // given seeds: reset, autovectors, TRAPs, header, --seed
    TR_SRC_MISS,       // the missed-entry list
    TR_SRC_VECTOR,     // the other exception vectors of both vector tables
    TR_SRC_TABLE,      // targets of switch jump tables
    TR_SRC_POINTER,    // code addresses in immediates (LEA, PEA, MOVE.L #)
    TR_SRC_DATA,       // code addresses in read-only tables
    TR_SRC_RESUME,     // where handlers that skip an instruction, or STOP, resume
    TR_SRC_COUNT
};
// Entries are grouped tier by tier, so that a less certain source cannot
// change the routines of a more certain one: 0 the given seeds and the miss
// list, 1 vectors and jump tables, 2 guessed code addresses.
enum { TR_TIERS = 3 };
inline int tr_source_tier(tr_source s)
{
    return s <= TR_SRC_MISS ? 0 : s <= TR_SRC_TABLE ? 1 : 2;
}

// How one instruction of a routine leaves or continues.
struct tr_insn {
    m68k_insn d;
    bool target_in_place = false;    // BRA/Bcc/DBcc target translated inside the routine
    bool budget = false;             // that in-place branch is backward: budget test
    bool next_in_place = true;       // fallthrough continues inside (false: exit to next)
    unsigned live_out = 31;          // flags (TR_F_*) some later reader or exit observes
};

// Condition-code bits of the flag liveness masks.
enum {
    TR_F_X = M68K_FLAG_X, TR_F_N = M68K_FLAG_N, TR_F_Z = M68K_FLAG_Z, TR_F_V = M68K_FLAG_V,
    TR_F_C = M68K_FLAG_C, TR_F_ALL = M68K_FLAG_ALL
};

// The flags an instruction reads (use) and the flags it writes on every path
// that continues inside the routine (def). An instruction that can leave in
// the middle (zero divide, CHK, TRAPV) reads all flags.
void tr_flag_effects(const m68k_insn &d, unsigned *use, unsigned *def);

// Whether a write at this constant address may reach the bank register
// (pv_bank_reg_first-pv_bank_reg_last; a long write two bytes below reaches
// it with its low word).
bool tr_bank_register_addr(uint32_t addr);
// Whether the instruction may write the bank register: a memory write at a
// computed address or at a constant one that reaches it. Window code leaves
// after such a write when the window changed, and the other bank's code goes
// on from there with the flags as they are, so all of them are observed.
bool tr_may_write_bank(const m68k_insn &d);

struct tr_routine {
    uint32_t start = 0;
    std::string name;                        // empty: r_ and the start address
    std::vector<uint32_t> entries;           // sorted; start among them
    std::map<uint32_t, tr_insn> insns;       // by address
    std::set<uint32_t> exit_targets;         // constant exits, return addresses, loop heads
    unsigned budget_tests = 0;
    uint32_t window_tag = 0;                 // non-zero: banked window code read under this tag
    uint32_t cut = 1;                        // where the size limit cut a straight run (odd: nowhere)
};

// The digests (pv_rom_digest) of the program ROM and the system ROM the
// routines were translated from, recorded with the routine table.
struct tr_origin {
    uint64_t prom = 0, bios = 0;
};

struct tr_program {
    std::vector<tr_routine> routines;        // sorted by start
    std::vector<std::pair<uint32_t, uint32_t>> table;   // (entry, routine start), sorted
    std::vector<tr_source> sources;                     // the source of each table entry
    size_t by_source[TR_SRC_COUNT] = {};                // table entries per source
    tr_origin origin;                           // the images translated from
};

// Seeds: reset vector, autovectors and TRAP vectors of both tables, the
// cartridge-header entries.
std::vector<uint32_t> tr_default_seeds(const tr_image *img);
// Reads a missed-entry list ("%06X" per line); unreadable lines are skipped.
// Returns false when the file cannot be opened.
bool tr_read_list(const char *path, std::vector<uint32_t> *out);
// Whether an address may be an entry: even, in a range (not a system-ROM
// mirror), not the start of a long run of zero words (padding), and an
// instruction there that a routine can start with.
bool tr_entry_ok(const tr_image *img, uint32_t addr);
// Whether a long run of zero words (padding, or a table of zeros; never
// code) starts at addr.
bool tr_zero_run(const tr_image *img, uint32_t addr);
// Explores the routine starting at start. A straight run ends before a run
// of zero words, and at the size limit (r.cut).
tr_routine tr_explore(const tr_image *img, uint32_t start, const tr_options &opt);
// Groups entries into routines: tier by tier, in ascending order, an
// unplaced entry starts a routine that takes every unplaced entry on its
// instructions.
tr_program tr_group(const tr_image *img, const std::map<uint32_t, tr_source> &entries,
                    const tr_options &opt);

// ---------------------------------------------------------------- entries

// The digests of the image's program ROM and system ROM.
tr_origin tr_origin_of(const tr_image *img);
// Discovers every entry from the seeds, the miss list and (opt.find) what
// the ROMs name as code, and groups them into routines.
tr_program tr_analyse(const tr_image *img, const std::vector<uint32_t> &seeds,
                      const tr_options &opt, const std::vector<uint32_t> &misses = {});
// Whether found code may start at addr: an entry above the vector table
// whose instructions run validly to a return, branch or jump, and that does
// not begin like a table of long addresses.
bool tr_plausible_code(const tr_image *img, uint32_t addr);
// Plausible code targets of the exception vectors of both tables.
void tr_vector_entries(const tr_image *img, std::vector<uint32_t> *out);
// Targets of the switch jump tables of r's computed jumps.
void tr_table_entries(const tr_image *img, const tr_routine &r, std::vector<uint32_t> *out);
// Addresses r's immediates name: plausible code into code, every ROM
// address (a table, perhaps) into data.
void tr_pointer_entries(const tr_image *img, const tr_routine &r, std::vector<uint32_t> *code,
                        std::vector<uint32_t> *data);
// Plausible code after r's instructions that a handler may skip (ILLEGAL,
// line A, line F, privileged instructions) and after STOP, where the
// program resumes once an interrupt handler returns.
void tr_resume_entries(const tr_image *img, const tr_routine &r, std::vector<uint32_t> *out);
// Plausible code addresses in the long words of the table at at, read until
// known code or a long stretch without one; other ROM addresses there (of
// records the table points to) into tables.
void tr_data_entries(const tr_image *img, uint32_t at, const std::unordered_set<uint32_t> &code,
                     std::vector<uint32_t> *out, std::vector<uint32_t> *tables);

// ---------------------------------------------------------------- emit

// Appends the C++ text of one routine (a function definition) to out.
// Returns 0, or -1 after printing an error naming the address of an
// instruction that cannot be translated (an unknown operation or operand).
int tr_emit_routine(const tr_routine &r, std::string *out);
std::string tr_routine_name(uint32_t start);

// ---------------------------------------------------------------- writer

// How many units the writer spreads the routines over. The build states the
// number once (KESTRUM_UNITS) and compiles the units it names by it.
extern const int tr_unit_count;

// The size of the routines' C++ text: all the units, and the largest.
struct tr_output_size {
    size_t total = 0;
    size_t largest = 0;
};

// Writes recomp_00.cpp and on (tr_unit_count units) and recomp_table.cpp into dir, and
// the manifest when manifest is set. Routines keep their order and are
// spread so that the units hold about the same amount of text. Files are
// only replaced when their text changes. Returns 0, or -1 after printing an
// error; size (when given) receives the units' sizes.
int tr_write_units(const tr_program &p, const std::string &dir, const char *manifest,
                   tr_output_size *size = nullptr);
