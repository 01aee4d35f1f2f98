/*
 * Turns a directory of line-based text files into one flat list of vec_test records. vec_load_all
 * sorts the file names, then lets the first letter of each line choose what is filled, with
 * read_state and read_mem parsing the text behind that letter. A single record collects lines from
 * T on, and E copies it to the list, so a record without its E is dropped.
 */
#include "vectors.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

static void read_state(std::istringstream &ss, vec_state *s)
{
    // The hex setting stays on the stream, so it covers every number read below.
    ss >> std::hex;
    for (auto &v : s->d) ss >> v;
    for (auto &v : s->a) ss >> v;
    ss >> s->usp >> s->ssp >> s->sr >> s->pc;
}

static void read_mem(const std::string &line, std::vector<std::pair<uint32_t, uint8_t>> *m)
{
    std::istringstream ss(line.substr(2));
    std::string item;
    while (ss >> item) {
        size_t colon = item.find(':');
        if (colon == std::string::npos)
            continue;
        uint32_t a = (uint32_t)strtoul(item.substr(0, colon).c_str(), nullptr, 16);
        uint8_t v = (uint8_t)strtoul(item.substr(colon + 1).c_str(), nullptr, 16);
        m->emplace_back(a, v);
    }
}

bool vec_load_all(const std::string &dir, std::vector<vec_test> *out)
{
    DIR *dp = opendir(dir.c_str());
    if (!dp)
        return false;
    std::vector<std::string> files;
    while (dirent *e = readdir(dp)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".txt" && n != "reference-kit.txt")
            files.push_back(n);
    }
    closedir(dp);
    // readdir promises no order, and the test pairs vector i with generated routine i, so the
    // order has to be reproducible.
    std::sort(files.begin(), files.end());
    for (const std::string &f : files) {
        std::ifstream in(dir + "/" + f);
        std::string line;
        vec_test t;
        t.file = f.substr(0, f.size() - 4);
        while (std::getline(in, line)) {
            if (line.empty())
                continue;
            switch (line[0]) {
            case 'T':
                // A fresh record drops the memory lists of the previous vector, which read_mem
                // only appends to; this also empties file, hence the second assignment.
                t = vec_test();
                t.file = f.substr(0, f.size() - 4);
                t.name = line.size() > 2 ? line.substr(2) : "";
                break;
            case 'I': {
                std::istringstream ss(line.substr(2));
                read_state(ss, &t.in);
                break;
            }
            case 'F': {
                std::istringstream ss(line.substr(2));
                read_state(ss, &t.out);
                break;
            }
            case 'M':
                read_mem(line, &t.mem_in);
                break;
            case 'N':
                read_mem(line, &t.mem_out);
                break;
            case 'C':
                t.cycles = (int)strtol(line.c_str() + 2, nullptr, 16);
                break;
            case 'E':
                out->push_back(t);
                break;
            }
        }
    }
    return true;
}
