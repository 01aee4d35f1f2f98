// ROM-set loading.
#pragma once

#include <cstdint>
#include "core/game.h"
#include "machine/pv_map.h"

// The bytes of the system ROM that are used.
constexpr uint64_t PV_BIOS_SIZE = pv_bios_end - pv_bios_base;

// Reads dir/name whole into a new buffer and stores its size; none after
// naming the file and what went wrong.
uint8_t *pv_read_file(const char *dir, const char *name, uint64_t *size);
// The same for the first max bytes of the file at most, for files of which
// no more can be used: size is the number of bytes read. When unopened is
// given it says whether the file could not be opened at all (missing, or
// not to be read), as against one of another kind or one that read short.
uint8_t *pv_read_file_max(const char *dir, const char *name, uint64_t max, uint64_t *size,
                          bool *unopened = nullptr);
void pv_swap16(uint8_t *buf, uint64_t n);
// Checks that the system ROM read from the file name holds its 128 KB and
// puts them in 68000 byte order. Returns 0, or -1 after saying it is short.
int pv_prepare_bios(const char *name, uint8_t *img, uint64_t size);
uint8_t *pv_load_prom(const char *dir, const pv_game_desc *game);
uint8_t *pv_load_crom(const char *dir, const pv_game_desc *game);

// A 64-bit digest of n bytes, fast enough to take over a whole program ROM at
// every start-up: the translator records the digests of the images it
// translated from, and the program compares them with the images it loads.
uint64_t pv_rom_digest(const uint8_t *p, uint64_t n);
// The bytes of the system ROM that the digest covers (its 128 KB).
enum { PV_BIOS_DIGEST_SIZE = pv_bios_end - pv_bios_base };
