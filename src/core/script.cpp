// Scripted input: a text file of frame ranges and button names, read once
// at start-up and merged into each frame's input record.
//
// Lines: "FIRST-LAST names" or "FRAME names" (six frames from FRAME), the
// names joined by '+'; '#' starts a comment. Numbers beyond the 64-bit range
// saturate, and lines up to 1 MB are read whole; a longer line is refused.
#include "core/script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

struct pv_script_event {
    int64_t first;
    int64_t last;   // inclusive
    pv_inputs inputs;
};

struct pv_button_def {
    const char *name;
    uint32_t kind;   // 1: bit of p1, 2: bit of p2, 3-9: a whole byte set to 1
    uint8_t bit;
};

static const pv_button_def k_map[] = {
    {"up", 1, 0x01},     {"down", 1, 0x02},     {"left", 1, 0x04},    {"right", 1, 0x08},
    {"a", 1, 0x10},      {"b", 1, 0x20},        {"c", 1, 0x40},       {"d", 1, 0x80},
    {"p2up", 2, 0x01},   {"p2down", 2, 0x02},   {"p2left", 2, 0x04},  {"p2right", 2, 0x08},
    {"p2a", 2, 0x10},    {"p2b", 2, 0x20},      {"p2c", 2, 0x40},     {"p2d", 2, 0x80},
    {"start", 3, 0},     {"start2", 4, 0},      {"select", 5, 0},     {"coin", 6, 0},
    {"coin2", 7, 0},     {"service", 8, 0},     {"test", 9, 0},
};

static pv_script_event *s_script;
static int32_t s_nscript;
static int32_t s_cap;

static int is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A signed decimal number after optional blanks, saturated to the 64-bit
// range. Returns 0 when no digit follows.
static int scan_number(const char **pp, int64_t *out)
{
    const char *p = *pp;
    while (is_blank(*p))
        p++;
    int neg = 0;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    if (*p < '0' || *p > '9')
        return 0;
    uint64_t mag = 0;
    const uint64_t limit = neg ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
    for (; *p >= '0' && *p <= '9'; p++) {
        uint64_t d = (uint64_t)(*p - '0');
        mag = mag > (limit - d) / 10 ? limit : mag * 10 + d;
    }
    *out = neg ? (int64_t)(0 - mag) : (int64_t)mag;
    *pp = p;
    return 1;
}

// A word of non-blank characters after optional blanks: its start and
// length. Returns 0 when the line holds no further word.
static int scan_word(const char *p, const char **word, size_t *len)
{
    while (is_blank(*p))
        p++;
    size_t n = 0;
    while (p[n] && !is_blank(p[n]))
        n++;
    *word = p;
    *len = n;
    return n > 0;
}

// Reads the frames and the button word of one line. Returns 0 for a line
// that holds no entry.
static int parse_entry(const char *line, int64_t *first, int64_t *last, const char **word,
                       size_t *len)
{
    const char *p = line;
    if (!scan_number(&p, first))
        return 0;
    if (*p == '-') {
        const char *q = p + 1;
        if (scan_number(&q, last) && scan_word(q, word, len))
            return 1;
    }
    // Otherwise a single frame: the press lasts six frames.
    if (scan_word(p, word, len)) {
        *last = *first > INT64_MAX - 5 ? INT64_MAX : *first + 5;
        return 1;
    }
    return 0;
}

// The longest line read, newline excluded: a file without newlines is not
// taken into memory whole.
static const size_t k_line_max = 1u << 20;

// At most this many characters of a name from the file go into a message.
static const size_t k_quote_max = 60;

// The bytes as a message can show them: printable ASCII as it is (a
// backslash doubled), anything else as \xNN, cut after about k_quote_max
// characters with "..." so that neither control sequences nor megabytes of
// text reach the terminal.
static std::string quote_bytes(const char *p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; i++) {
        if (out.size() >= k_quote_max) {
            out += "...";
            break;
        }
        unsigned char c = (unsigned char)p[i];
        char esc[8];
        if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            out += (char)c;
        else {
            snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out;
}

static const pv_button_def *find_button(const char *name, size_t len)
{
    for (const pv_button_def &b : k_map)
        if (strlen(b.name) == len && memcmp(b.name, name, len) == 0)
            return &b;
    return nullptr;
}

static void press(pv_inputs *in, const pv_button_def *b)
{
    switch (b->kind) {
    case 1: in->p1 |= b->bit; break;
    case 2: in->p2 |= b->bit; break;
    case 3: in->start = 1; break;
    case 4: in->start2 = 1; break;
    case 5: in->select = 1; break;
    case 6: in->coin = 1; break;
    case 7: in->coin2 = 1; break;
    case 8: in->service = 1; break;
    default: in->test = 1; break;
    }
}

static int append_event(const pv_script_event *ev)
{
    if (s_nscript == s_cap) {
        if (s_cap > INT32_MAX / 2)
            return -1;
        int32_t cap = s_cap ? s_cap * 2 : 16;
        void *p = realloc(s_script, (size_t)cap * sizeof *s_script);
        if (!p)
            return -1;
        s_script = (pv_script_event *)p;
        s_cap = cap;
    }
    s_script[s_nscript++] = *ev;
    return 0;
}

// Parses one line; returns 0, or -1 after printing why the file is refused.
static int script_line(const char *path, int lineno, char *line)
{
    char *hash = strchr(line, '#');
    if (hash)
        *hash = 0;

    pv_script_event ev;
    memset(&ev, 0, sizeof ev);
    const char *word;
    size_t len;
    if (!parse_entry(line, &ev.first, &ev.last, &word, &len))
        return 0;

    for (size_t i = 0; i < len;) {
        size_t n = 0;
        while (i + n < len && word[i + n] != '+')
            n++;
        if (n) {
            const pv_button_def *b = find_button(word + i, n);
            if (!b) {
                fprintf(stderr, "%s:%d: unknown button '%s'\n", path, lineno,
                        quote_bytes(word + i, n).c_str());
                return -1;
            }
            press(&ev.inputs, b);
        }
        i += n + 1;
    }
    if (append_event(&ev) != 0) {
        fprintf(stderr, "error: out of memory reading %s\n", path);
        return -1;
    }
    return 0;
}

// Reads one line, its newline included, into *buf (grown as needed, to at
// most k_line_max + 2 bytes), ended by a NUL. Returns 1 for a line,
// 0 at the end of the file or on a read error, -1 for a line longer than
// k_line_max, -2 when memory runs out.
static int read_line(FILE *f, char **buf, size_t *cap)
{
    size_t n = 0;
    int c = EOF;
    while ((c = getc(f)) != EOF) {
        if (c != '\n' && n == k_line_max)
            return -1;
        if (n + 2 > *cap) {
            size_t grown = *cap ? *cap * 2 : 256;
            if (grown > k_line_max + 2)
                grown = k_line_max + 2;
            char *p = (char *)realloc(*buf, grown);
            if (!p)
                return -2;
            *buf = p;
            *cap = grown;
        }
        (*buf)[n++] = (char)c;
        if (c == '\n')
            break;
    }
    if (n == 0)
        return 0;
    (*buf)[n] = 0;
    return 1;
}

int script_load(const char *path)
{
    s_nscript = 0;
    FILE *f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "error: cannot open %s\n", path);
        return -1;
    }
    char *line = nullptr;
    size_t cap = 0;
    int lineno = 0;
    int rc = 0, got;
    while ((got = read_line(f, &line, &cap)) == 1) {
        lineno++;
        if (script_line(path, lineno, line) != 0) {
            rc = -1;
            break;
        }
    }
    if (got == -1)
        fprintf(stderr, "%s:%d: line longer than 1 MB\n", path, lineno + 1);
    else if (got == -2)
        fprintf(stderr, "error: out of memory reading %s\n", path);
    // Only the end of the file is a complete read.
    else if (rc == 0 && (ferror(f) || !feof(f)))
        fprintf(stderr, "error: cannot read %s\n", path);
    if (got < 0 || ferror(f) || !feof(f))
        rc = -1;
    free(line);
    fclose(f);
    return rc;
}

void script_apply(int64_t frame, pv_inputs *in)
{
    for (int32_t i = 0; i < s_nscript; i++) {
        const pv_script_event *ev = &s_script[i];
        if (ev->first > frame || frame > ev->last)
            continue;
        in->p1 |= ev->inputs.p1;
        in->p2 |= ev->inputs.p2;
        in->start |= ev->inputs.start;
        in->start2 |= ev->inputs.start2;
        in->select |= ev->inputs.select;
        in->select2 |= ev->inputs.select2;
        in->coin |= ev->inputs.coin;
        in->coin2 |= ev->inputs.coin2;
        in->service |= ev->inputs.service;
        in->test |= ev->inputs.test;
    }
}
