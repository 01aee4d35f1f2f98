// Writes every single-step vector's instruction as a translated routine of
// its own (named v_N, N its index in load order), through the translator's
// emitter, into NUNITS units and a table.
//
//   gen_vectors TESTDATA_DIR OUT_DIR NUNITS
//
// TESTDATA_DIR "-" (the build found no vectors) writes the units and a table
// without routines, so the test still builds and reports itself skipped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "translate/translate.h"
#include "vectors.h"

// The text of recomp_ops.h, which main() writes beside the units that include it.
extern const char tr_ops_header[];

namespace {

struct mem_ctx {
    std::map<uint32_t, uint8_t> bytes;
};

// The decoder's way into a vector's memory: big-endian words, with bytes the vector does not list
// reading as 0. The mask matches the one main() applies to the keys.
unsigned read_word(void *context, uint32_t a)
{
    mem_ctx *m = (mem_ctx *)context;
    auto get = [&](uint32_t x) -> unsigned {
        auto it = m->bytes.find(x & 0xFFFFFF);
        return it == m->bytes.end() ? 0 : it->second;
    };
    return get(a) << 8 | get(a + 1);
}

// A file that already holds this text is left alone, so its timestamp stays and a build need not
// compile it again.
bool write_file(const std::string &path, const std::string &text)
{
    std::ifstream in(path);
    if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        if (ss.str() == text)
            return true;
    }
    std::ofstream out(path);
    out << text;
    return (bool)out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s TESTDATA_DIR OUT_DIR NUNITS\n", argv[0]);
        return 2;
    }
    std::vector<vec_test> tests;
    // With "-" the list stays empty and the steps below run unchanged.
    if (strcmp(argv[1], "-") != 0 && !vec_load_all(argv[1], &tests)) {
        fprintf(stderr, "gen_vectors: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string dir = argv[2];
    int nunits = atoi(argv[3]);
    m68k_table_init();

    // NUNITS must be at least 1, since the vector index is later taken modulo it.
    std::vector<std::string> units((size_t)nunits);
    for (auto &u : units)
        u = "#include \"machine/pv_runtime.h\"\n#include \"recomp_ops.h\"\n\n";
    // The extern declarations matter: a const object at namespace scope is otherwise private to
    // its file in C++.
    std::string table = "#include <cstddef>\n\ntypedef void vec_fn(void);\n"
                        "extern vec_fn *const vec_routines[];\n"
                        "extern const size_t vec_routine_count;\n";
    for (size_t i = 0; i < tests.size(); i++)
        table += "void v_" + std::to_string(i) + "(void);\n";
    table += "\nvec_fn *const vec_routines[] = {\n";

    // The index i ties everything together: it names the routine and is its position in the table,
    // so the order must stay that of loading.
    for (size_t i = 0; i < tests.size(); i++) {
        const vec_test &t = tests[i];
        mem_ctx m;
        for (auto &b : t.mem_in)
            m.bytes[b.first & 0xFFFFFF] = b.second;
        tr_routine r;
        r.start = t.in.pc & 0xFFFFFF;
        r.name = "v_" + std::to_string(i);
        r.entries.push_back(t.in.pc);
        tr_insn ti;
        m68k_decode(t.in.pc, read_word, &m, &ti.d);
        // The routine holds this one instruction, so neither a branch target nor the following
        // instruction is inside it.
        ti.target_in_place = false;
        ti.next_in_place = false;
        r.insns[t.in.pc] = ti;
        // Routines are dealt out in turn to keep the units about equal: with 4 units, vector 5
        // goes to unit 1.
        std::string &unit = units[i % (size_t)nunits];
        // A failure here ends the program before any file has been written.
        if (tr_emit_routine(r, &unit) != 0)
            return 1;
        unit += "\n";
        table += "    v_" + std::to_string(i) + ",\n";
    }
    if (tests.empty())
        table += "    nullptr,   // no vectors: an array may not be empty\n";
    // The count comes from the vectors, so it is 0 even when the table holds its null placeholder.
    table += "};\nconst size_t vec_routine_count = " + std::to_string(tests.size()) + ";\n";

    bool ok = write_file(dir + "/recomp_ops.h", tr_ops_header);
    for (int u = 0; u < nunits; u++) {
        char name[32];
        snprintf(name, sizeof name, "/vec_%02d.cpp", u);
        // The call stands before && ok so that the remaining files are still written after one
        // fails.
        ok = write_file(dir + name, units[(size_t)u]) && ok;
    }
    ok = write_file(dir + "/vec_table.cpp", table) && ok;
    if (!ok) {
        fprintf(stderr, "gen_vectors: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
