// The missed-entry list file: one hexadecimal 68000 entry address a line.
// Written by the runtime, read by it to merge and by the translator for its
// next run.
#pragma once

#include <cstdint>

// 1 when the file open on fd reads as a missed-entry list (an empty file
// does), 0 when it does not, -1 when it cannot be read. Reading stops at the
// first byte that does not fit, and the file is left at its start.
int entry_list_check(int fd);

// The address a piece of a line begins with (after optional blanks and an
// optional 0x): 1 with it stored in value, or 0 when the piece holds no
// number there.
int entry_list_parse(const char *piece, uint32_t *value);

// Hands every address of the list file open on fd to add and closes the
// file. Lines are read in pieces of piece_size bytes (at most 256), each
// parsed on its own; a piece without a number is skipped. add returns 0, or
// -1 to stop. 0, or -1 when the file cannot be read or add stopped.
int entry_list_read(int fd, int piece_size, int (*add)(void *ctx, uint32_t value), void *ctx);
