// For the translator tests that run whole programs: a temporary directory
// removed with its contents, a command run with its standard error caught
// in such a directory, and a file's whole text.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace run_program {

struct Outcome {
    int status;        // the exit status, -1 when the command did not exit
    std::string err;   // what it wrote to standard error
};

inline std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs a shell command with its standard output dropped and its standard
// error kept in dir.
inline Outcome run(const std::string &cmd, const std::string &dir)
{
    std::string errfile = dir + "/stderr.txt";
    int raw = std::system((cmd + " 2>'" + errfile + "' >/dev/null").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(errfile)};
}

struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/kestrum-translate-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
};

} // namespace run_program
