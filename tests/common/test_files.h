// Files for the tests: temporary folders removed with their contents, the
// names in a folder, whole files written and read as text or bytes, a file
// waited for to grow, and shell commands: one run with its standard error
// kept, and whether a program is on the search path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Makes a fresh folder /tmp/TAG_XXXXXX; "" when none can be made.
std::string make_temp_dir(const char *tag);

// Removes a folder and everything in it (nothing for "").
void remove_tree(const std::string &dir);

// A temporary folder for the life of the record.
struct TempDir {
    std::string path;
    explicit TempDir(const char *tag = "kestrum-test") : path(make_temp_dir(tag)) {}
    ~TempDir() { remove_tree(path); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// The names in a folder, sorted, without "." and ".." and the names in skip
// (empty when it cannot be read).
std::vector<std::string> folder_names(const std::string &dir, const std::vector<std::string> &skip = {});

// Writes text as a file's whole contents; false when it cannot.
bool write_text_file(const std::string &path, const std::string &text);

// A file's whole contents ("" or empty when it cannot be read).
std::string slurp(const std::string &path);
std::vector<uint8_t> read_bytes(const std::string &path);

struct CommandRun {
    int status;        // the exit status, -1 when the command did not exit
    std::string err;   // what it wrote to standard error
};

// Runs a shell command with its standard output dropped and its standard
// error written to errfile, and returns both.
CommandRun run_captured(const std::string &cmd, const std::string &errfile);

// Whether a program is found on the executable search path.
bool command_on_path(const char *program);

// Waits up to the given seconds until the file has grown past min bytes.
bool wait_for_file_size(const std::string &path, long long min, int seconds);
