// The data and address registers as text, "d D0 .. D7 a A0 ..", eight hex
// digits each, so that a failing comparison of two register files shows
// every register.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string registers_text(const uint32_t (&d)[8], const uint32_t *a, int address_regs)
{
    std::string s = "d";
    char b[12];
    for (int i = 0; i < 8; i++) {
        snprintf(b, sizeof b, " %08X", d[i]);
        s += b;
    }
    s += " a";
    for (int i = 0; i < address_regs; i++) {
        snprintf(b, sizeof b, " %08X", a[i]);
        s += b;
    }
    return s;
}
