// Hand-built images for the translator's analysis tests, and the images of
// the ROM sets this build makes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "core/game.h"
#include "core/romload.h"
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

// The program ROM and the system ROM of the ROM set in dir, as the
// translator reads them; loaded() is false when the set is not there.
struct set_image {
    uint8_t *prom = nullptr, *bios = nullptr;
    tr_image img;

    explicit set_image(const char *dir)
    {
        prom = pv_load_prom(dir, &k_tarnwick);
        uint64_t bios_size = 0;
        bios = pv_read_file(dir, "qv-b7.qv1", &bios_size);
        if (!prom || !bios || bios_size < 0x20000)
            return;
        pv_swap16(bios, 0x20000);
        img.prom = prom;
        img.prom_size = k_tarnwick.prom_size;
        img.bios = bios;
    }
    ~set_image()
    {
        free(prom);
        free(bios);
    }
    set_image(const set_image &) = delete;
    set_image &operator=(const set_image &) = delete;
    bool loaded() const { return img.prom != nullptr; }
};
