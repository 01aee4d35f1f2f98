/*
 * Turns a text script into timed port writes and sample ROM images, then plays them through the
 * adapter one frame at a time. Parsing finishes before the adapter is initialised, because the ROM
 * images have to be complete by then. The frame loop applies the writes due, renders one frame and
 * samples the status, and the two results are saved once the loop ends. The adapter functions take
 * no chip handle, so each replay initialises and resets the same shared chip.
 */
#include "replay.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "machine/ym2610.h"

namespace {

struct script_write {
    uint64_t frame;
    int port;
    uint8_t value;
};

// Appends the low bytes of v, least significant first: 55555 (0xD903) in 4 bytes becomes 03 D9 00
// 00.
void put_le(std::vector<uint8_t> &b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}

bool write_wav(const std::string &path, const std::vector<stereo_sample> &s)
{
    std::vector<uint8_t> h;
    uint32_t data = (uint32_t)(s.size() * 4);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header, hence 36 header bytes plus the samples.
    put_le(h, 36 + data, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(h, 16, 4);
    put_le(h, 1, 2);
    put_le(h, 2, 2);
    put_le(h, 55555, 4);
    put_le(h, 55555 * 4, 4);
    put_le(h, 4, 2);
    put_le(h, 16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put_le(h, data, 4);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    for (const stereo_sample &x : s) {
        uint8_t b[4] = {(uint8_t)x.left, (uint8_t)((uint16_t)x.left >> 8), (uint8_t)x.right,
                        (uint8_t)((uint16_t)x.right >> 8)};
        ok = ok && std::fwrite(b, 1, 4, f) == 4;
    }
    // The file is closed even after a failed write, and a failing close also counts as an error.
    return std::fclose(f) == 0 && ok;
}

} // namespace

void fm_init_with_images(const std::vector<std::vector<uint8_t>> &images)
{
    std::vector<const uint8_t *> p;
    std::vector<uint64_t> n;
    for (const auto &img : images) {
        p.push_back(img.data());
        n.push_back(img.size());
    }
    ym2610_init(p.data(), n.data(), (int)images.size());
}

std::string fm_replay_script(const std::string &script, const std::string &out_dir)
{
    std::ifstream in(script);
    if (!in)
        return "cannot open " + script;
    // Without a slash, find_last_of gives npos, which wraps to 0 here and leaves dir empty. ROM
    // names are resolved against this directory.
    std::string dir = script.substr(0, script.find_last_of('/') + 1);
    std::string name = script.substr(dir.size());
    name = name.substr(0, name.find_last_of('.'));

    uint64_t frames = 0;
    std::vector<std::vector<uint8_t>> roms;
    std::vector<script_write> writes;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream ls(line);
        std::string word;
        if (!(ls >> word))
            continue;
        if (word == "frames") {
            ls >> frames;
        } else if (word == "rom") {
            std::string file;
            ls >> file;
            std::ifstream rf(dir + file, std::ios::binary);
            if (!rf)
                return "cannot open rom " + file;
            roms.emplace_back(std::istreambuf_iterator<char>(rf), std::istreambuf_iterator<char>());
        } else if (word == "note") {
            continue;
        } else {
            // Other lines hold a decimal frame, a port and a hex value: "120 0 28" writes 0x28 to
            // port 0 before frame 120 is rendered.
            script_write w;
            std::string value;
            w.frame = std::stoull(word);
            ls >> w.port >> value;
            w.value = (uint8_t)std::stoul(value, nullptr, 16);
            writes.push_back(w);
        }
    }

    fm_init_with_images(roms);
    ym2610_reset();

    std::vector<stereo_sample> audio(frames);
    std::string status = "# status byte 1 (ym2610_read(2)) after each frame; one line per change: FRAME HEX\n";
    status += "frames " + std::to_string(frames) + "\n";
    size_t next = 0;
    // No status byte equals -1, so frame 0 gets a log line.
    int last = -1;
    for (uint64_t f = 0; f < frames; f++) {
        // The cursor only moves forward, so the script must list its writes in ascending frame
        // order. Writes sharing a frame keep their script order, which keeps address and data
        // pairs intact.
        while (next < writes.size() && writes[next].frame == f) {
            ym2610_write(writes[next].port, writes[next].value);
            next++;
        }
        ym2610_generate(&audio[f], 1);
        int st = ym2610_read(2);
        if (st != last) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%llu %02X\n", (unsigned long long)f, st);
            status += buf;
            last = st;
        }
    }
    if (!write_wav(out_dir + "/" + name + ".wav", audio))
        return "cannot write " + name + ".wav";
    std::ofstream so(out_dir + "/" + name + ".status");
    so << status;
    return so ? "" : "cannot write " + name + ".status";
}
