// Reading and checking the missed-entry list file.
#include "core/entry_list.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Whether the bytes read so far from a file can belong to a missed-entry
// list: text whose every non-empty line is a hexadecimal entry (after
// optional blanks and an optional 0x), optionally followed by blanks and a
// '#' comment. Fed in pieces; the state carries over from one to the next.
enum list_check_state { LC_LEAD, LC_ZERO, LC_PREFIX, LC_DIGITS, LC_TRAIL, LC_COMMENT, LC_BAD };

static list_check_state list_check_byte(list_check_state st, unsigned char c)
{
    bool blank = c == ' ' || c == '\t' || c == '\r';
    if (c == '\n')
        return st == LC_PREFIX ? LC_BAD : LC_LEAD;
    switch (st) {
    case LC_LEAD:
        if (blank)
            return LC_LEAD;
        return c == '0' ? LC_ZERO : isxdigit(c) ? LC_DIGITS : LC_BAD;
    case LC_ZERO:
        if (c == 'x' || c == 'X')
            return LC_PREFIX;
        [[fallthrough]];
    case LC_DIGITS:
        if (isxdigit(c))
            return LC_DIGITS;
        [[fallthrough]];
    case LC_TRAIL:
        return blank ? LC_TRAIL : c == '#' ? LC_COMMENT : LC_BAD;
    case LC_PREFIX:
        return isxdigit(c) ? LC_DIGITS : LC_BAD;
    case LC_COMMENT:
        // Any text but control characters.
        return (c < 0x20 && !blank) || c == 0x7F ? LC_BAD : LC_COMMENT;
    default:
        return LC_BAD;
    }
}

int entry_list_check(int fd)
{
    list_check_state st = LC_LEAD;
    char buf[65536];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got && st != LC_BAD; i++)
            st = list_check_byte(st, (unsigned char)buf[i]);
        if (st == LC_BAD)
            return 0;
    }
    if (lseek(fd, 0, SEEK_SET) != 0)
        return -1;
    return st == LC_PREFIX ? 0 : 1;
}

int entry_list_parse(const char *piece, uint32_t *value)
{
    char *end = nullptr;
    unsigned long v = strtoul(piece, &end, 16);
    if (end == piece)
        return 0;
    *value = (uint32_t)v;
    return 1;
}

int entry_list_read(int fd, int piece_size, int (*add)(void *ctx, uint32_t value), void *ctx)
{
    FILE *f = fdopen(fd, "r");
    if (!f) {
        close(fd);
        return -1;
    }
    char line[256];
    if (piece_size > (int)sizeof line)
        piece_size = (int)sizeof line;
    bool ok = true;
    while (ok && fgets(line, piece_size, f)) {
        uint32_t value = 0;
        if (entry_list_parse(line, &value))
            ok = add(ctx, value) == 0;
    }
    ok = ok && !ferror(f);
    fclose(f);
    return ok ? 0 : -1;
}
