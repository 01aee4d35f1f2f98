// The missed-entry list file: one hexadecimal 68000 entry address a line.
// Written by the runtime, read by it to merge and by the translator for its
// next run.
//
// A line is its leading number: after optional blanks and an optional 0x,
// hexadecimal digits of a value that fits 32 bits (leading zeros do not
// count); the rest of the line, however long, is not an entry. A list holds
// nothing else: every line is empty, a number, or a '#' comment, and a
// number may be followed by blanks and a comment.
#pragma once

#include <cstdint>

// 1 when the file open on fd reads as a missed-entry list (an empty file
// does), 0 when it does not, -1 when it cannot be read. Reading stops at the
// first byte that does not fit, and the file is left at its start.
int entry_list_check(int fd);

// The address a line begins with (after optional blanks and an optional
// 0x), up to its end or a newline: 1 with it stored in value, or 0 when the
// line holds no number there or one that does not fit 32 bits.
int entry_list_parse(const char *line, uint32_t *value);

// Hands the address every line of the file open on fd begins with to add,
// from where the file is; lines without one are skipped. add returns 0, or
// -1 to stop. 0, or -1 when the file cannot be read or add stopped. The
// file stays open.
int entry_list_read(int fd, int (*add)(void *ctx, uint32_t value), void *ctx);
