// The 68000 single-step vectors are published apart from this repository. A
// test that reads them starts with KESTRUM_NEED_VECTORS(root), root the
// folder the build found them in (empty when it found none): without them
// the test is skipped, saying why and how to provide them, or fails when
// KESTRUM_REQUIRE_TESTDATA is set (CI must not skip silently).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

// Why the vectors cannot be read from root, or "" when they can.
inline std::string testdata_vectors_missing(const std::string &root)
{
    std::error_code ec;
    if (!root.empty() && std::filesystem::is_directory(root + "/m68000", ec))
        return "";
    std::string where = root.empty() ? "not found" : "not in " + root + "/m68000";
    return "needs the 68000 single-step vectors, " + where +
           ". To run it, set KESTRUM_TESTDATA=DIR (DIR the folder holding m68000/) and build again.";
}

inline bool testdata_required()
{
    const char *v = std::getenv("KESTRUM_REQUIRE_TESTDATA");
    return v && *v && std::strcmp(v, "0") != 0;
}

#define KESTRUM_NEED_VECTORS(root)                                                   \
    do {                                                                             \
        const std::string why_ = testdata_vectors_missing(root);                     \
        if (!why_.empty()) {                                                         \
            if (testdata_required())                                                 \
                FAIL() << why_ << " (KESTRUM_REQUIRE_TESTDATA is set)";              \
            GTEST_SKIP() << why_;                                                    \
        }                                                                            \
    } while (0)
