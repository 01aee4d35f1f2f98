// Reading and checking the missed-entry list file.
#include "core/entry_list.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Where a line stands after the bytes read of it so far: blanks before the
// number, its first digit '0' (a 0x may follow), the 0x, the digits, blanks
// after them, a comment, or text that no list holds.
enum lex_state : uint8_t { LX_LEAD, LX_ZERO, LX_PREFIX, LX_DIGITS, LX_TRAIL, LX_COMMENT, LX_BAD };

// One line being read, byte by byte, so that a line of any length needs no
// room beyond this record.
struct list_line {
    lex_state st = LX_LEAD;
    bool number = false;   // a digit was read
    bool wide = false;     // the number has more than eight significant digits
    uint8_t sig = 0;       // significant digits so far (leading zeros do not count)
    uint32_t value = 0;
};

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void take_digit(list_line &l, int d)
{
    l.number = true;
    if (l.sig == 0 && d == 0)
        return;
    if (l.sig == 8) {
        l.wide = true;
        return;
    }
    l.sig++;
    l.value = l.value << 4 | (uint32_t)d;
}

// One byte of a line, its newline excepted.
void line_byte(list_line &l, unsigned char c)
{
    bool blank = c == ' ' || c == '\t' || c == '\r';
    int d = hex_value(c);
    switch (l.st) {
    case LX_LEAD:
        if (blank)
            return;
        if (d >= 0) {
            take_digit(l, d);
            l.st = d == 0 ? LX_ZERO : LX_DIGITS;
            return;
        }
        l.st = c == '#' ? LX_COMMENT : LX_BAD;
        return;
    case LX_ZERO:
        if (c == 'x' || c == 'X') {
            l.st = LX_PREFIX;
            return;
        }
        [[fallthrough]];
    case LX_DIGITS:
        if (d >= 0) {
            take_digit(l, d);
            l.st = LX_DIGITS;
            return;
        }
        [[fallthrough]];
    case LX_TRAIL:
        l.st = blank ? LX_TRAIL : c == '#' ? LX_COMMENT : LX_BAD;
        return;
    case LX_PREFIX:
        if (d >= 0)
            take_digit(l, d);
        l.st = d >= 0 ? LX_DIGITS : LX_BAD;
        return;
    case LX_COMMENT:
        // Any text but control characters.
        if ((c < 0x20 && !blank) || c == 0x7F)
            l.st = LX_BAD;
        return;
    case LX_BAD:
        return;
    }
}

// Whether a line read so far can belong to a list. At the end of a line a
// 0x without digits cannot either.
bool line_fits(const list_line &l, bool ended)
{
    return l.st != LX_BAD && !l.wide && !(ended && l.st == LX_PREFIX);
}

// The entry a whole line gives: its leading number, when it fits 32 bits.
bool line_entry(const list_line &l, uint32_t *value)
{
    if (!l.number || l.wide)
        return false;
    *value = l.value;
    return true;
}

// The end of a line: with strict set, 0 when the line is one no list holds;
// its entry, if any, goes to add (when given); -1 when add stops, else 1.
int line_end(list_line &l, bool strict, int (*add)(void *ctx, uint32_t value), void *ctx)
{
    uint32_t value = 0;
    if (strict && !line_fits(l, true))
        return 0;
    if (add && line_entry(l, &value) && add(ctx, value) != 0)
        return -1;
    l = list_line{};
    return 1;
}

// Reads the file open on fd from where it is, line by line. With strict set
// the reading stops at the first byte that no list holds and gives 0;
// otherwise every line's entry goes to add (when given). 1 when the file was
// read to its end, -1 when it cannot be read or add stopped.
int scan_lines(int fd, bool strict, int (*add)(void *ctx, uint32_t value), void *ctx)
{
    char buf[65536];
    list_line l;
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            return line_end(l, strict, add, ctx);
        for (ssize_t i = 0; i < got; i++) {
            if (buf[i] == '\n') {
                int rc = line_end(l, strict, add, ctx);
                if (rc != 1)
                    return rc;
                continue;
            }
            line_byte(l, (unsigned char)buf[i]);
            if (strict && !line_fits(l, false))
                return 0;
        }
    }
}

} // namespace

int entry_list_check(int fd)
{
    int rc = scan_lines(fd, true, nullptr, nullptr);
    if (rc < 0 || lseek(fd, 0, SEEK_SET) != 0)
        return -1;
    return rc;
}

int entry_list_parse(const char *line, uint32_t *value)
{
    list_line l;
    for (const char *p = line; *p && *p != '\n'; p++)
        line_byte(l, (unsigned char)*p);
    return line_entry(l, value) ? 1 : 0;
}

int entry_list_read(int fd, int (*add)(void *ctx, uint32_t value), void *ctx)
{
    return scan_lines(fd, false, add, ctx) == 1 ? 0 : -1;
}
