// For the entry tests: that entries found in the ROMs only add routines and
// labels to what the given seeds alone translate.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "translate/translate.h"

// The routines and labels a program had before, each with the text of its
// routine without the entry switch's cases.
inline std::map<uint32_t, std::string> routine_texts(const tr_program &p)
{
    std::map<uint32_t, std::string> m;
    for (const tr_routine &r : p.routines) {
        std::string text, kept;
        EXPECT_EQ(tr_emit_routine(r, &text), 0);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at + 1);
            if (line.compare(0, 9, "    case ") != 0)
                kept += line;
            at = end + 1;
        }
        m[r.start] = kept;
    }
    return m;
}

// Found entries only add routines or labels: every routine of the given
// seeds keeps its start and its code.
inline void expect_only_additions(const tr_image *img, const std::vector<uint32_t> &seeds)
{
    tr_options given, all;
    all.find = true;
    tr_program a = tr_analyse(img, seeds, given), b = tr_analyse(img, seeds, all);
    std::map<uint32_t, std::string> ta = routine_texts(a), tb = routine_texts(b);
    EXPECT_GE(b.table.size(), a.table.size());
    for (const auto &kv : ta) {
        auto it = tb.find(kv.first);
        ASSERT_NE(it, tb.end()) << std::hex << "routine 0x" << kv.first << " is gone";
        EXPECT_TRUE(it->second == kv.second) << std::hex << "routine 0x" << kv.first << " changed";
    }
    std::map<uint32_t, uint32_t> where;
    for (const auto &e : b.table)
        where[e.first] = e.second;
    for (const auto &e : a.table)
        EXPECT_EQ(where[e.first], e.second) << std::hex << "entry 0x" << e.first;
}
