// Hand-built images for the translator's analysis tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "translate/translate.h"

// A 1 MB program ROM and a 128 KB system ROM, both full of ILLEGAL words
// (each a one-instruction routine that ends at once) until a test places
// code.
struct image {
    std::vector<uint8_t> prom = std::vector<uint8_t>(0x100000);
    std::vector<uint8_t> bios = std::vector<uint8_t>(0x20000);
    tr_image img;

    image()
    {
        for (size_t i = 0; i < prom.size(); i += 2) {
            prom[i] = 0x4A;
            prom[i + 1] = 0xFC;
        }
        for (size_t i = 0; i < bios.size(); i += 2) {
            bios[i] = 0x4A;
            bios[i + 1] = 0xFC;
        }
        img.prom = prom.data();
        img.prom_size = prom.size();
        img.bios = bios.data();
    }
    void put(uint32_t addr, std::initializer_list<uint16_t> words)
    {
        std::vector<uint8_t> &m = addr >= 0xC00000 ? bios : prom;
        uint32_t off = addr >= 0xC00000 ? addr - 0xC00000 : addr;
        for (uint16_t w : words) {
            m[off] = (uint8_t)(w >> 8);
            m[off + 1] = (uint8_t)w;
            off += 2;
        }
    }
    void put32(uint32_t addr, uint32_t v) { put(addr, {(uint16_t)(v >> 16), (uint16_t)v}); }
};
