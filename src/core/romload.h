// ROM-set loading.
#pragma once

#include <cstdint>
#include "game.h"

uint8_t *pv_read_file(const char *dir, const char *name, uint64_t *size);
void pv_swap16(uint8_t *buf, uint64_t n);
uint8_t *pv_load_prom(const char *dir, const pv_game_desc *game);
uint8_t *pv_load_crom(const char *dir, const pv_game_desc *game);
