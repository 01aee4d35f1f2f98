// Single-step vectors of the shared test data, as both the generator and
// the test read them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct vec_state {
    uint32_t d[8], a[7], usp, ssp, sr, pc;
};

struct vec_test {
    std::string file;      // instruction class (file name without .txt)
    std::string name;
    vec_state in, out;
    std::vector<std::pair<uint32_t, uint8_t>> mem_in, mem_out;
    int cycles = 0;
};

// Reads every vector file of dir (reference-kit.txt excepted) in file-name
// order; false when the directory cannot be read.
bool vec_load_all(const std::string &dir, std::vector<vec_test> *out);
