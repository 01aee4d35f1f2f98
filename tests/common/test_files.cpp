/*
 * Wraps temporary folders, whole-file reads and writes, and shell commands for the tests,
 * reporting failure through empty or false results.
 */
#include "test_files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

std::string make_temp_dir(const char *tag)
{
    std::string tmpl = std::string("/tmp/") + tag + "_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp replaces the X's in place and needs a null-ended string, hence the writable copy.
    buf.push_back(0);
    const char *d = mkdtemp(buf.data());
    return d ? d : "";
}

void remove_tree(const std::string &dir)
{
    if (dir.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::vector<std::string> folder_names(const std::string &dir, const std::vector<std::string> &skip)
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    // A folder that cannot be opened makes the condition null at once, so the result stays empty.
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && std::find(skip.begin(), skip.end(), n) == skip.end())
            out.push_back(n);
    }
    if (d)
        closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

bool write_text_file(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    // Closing flushes the buffered text, so a write error that shows only now still reaches the
    // check below.
    f.close();
    return !f.fail();
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

CommandRun run_captured(const std::string &cmd, const std::string &errfile)
{
    // errfile stands in single quotes and so must hold none itself.
    int raw = std::system((cmd + " 2>'" + errfile + "' >/dev/null").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(errfile)};
}

bool command_on_path(const char *program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

bool wait_for_file_size(const std::string &path, long long min, int seconds)
{
    // Two hundred polls of 5 ms make one second. A file that does not exist yet counts as not
    // grown, and with seconds at 0 the result is false without a look at the file.
    for (int i = 0; i < seconds * 200; i++) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && st.st_size > min)
            return true;
        usleep(5000);
    }
    return false;
}
