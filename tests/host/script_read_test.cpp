// Scripted input: a read that fails part-way is an error.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/script.h"
#include "host_test_util.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUM_ASAN 1
#endif
#endif

#ifndef KESTRUM_ASAN
// Loads the script in a child process whose memory is limited; returns
// its exit status: 0 when the load failed, as it must.
int load_with_memory_limit(const char *path, const char *errfile)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        struct rlimit lim = {256u << 20, 256u << 20};
        if (!freopen(errfile, "w", stderr) || setrlimit(RLIMIT_AS, &lim) != 0)
            _exit(99);
        int rc = script_load(path) == -1 ? 0 : 1;
        fflush(stderr);
        _exit(rc);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st))
        return -1;
    return WEXITSTATUS(st);
}

// A line without end (1 GB without a newline) is refused after its first
// megabyte, under a memory limit that reading it whole would exceed.
TEST(Script, FailedReadIsAnError)
{
    std::string dir = make_temp_dir("host_script_read");
    std::string path = dir + "/endless.txt";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("10 start\n", f);
    fclose(f);
    ASSERT_EQ(truncate(path.c_str(), 1ll << 30), 0);   // then 1 GB of NULs, no newline
    std::string errfile = path + ".err";
    EXPECT_EQ(load_with_memory_limit(path.c_str(), errfile.c_str()), 0);
    std::vector<uint8_t> err = read_bytes(errfile);
    std::string want = path + ":2: line longer than 1 MB\n";
    EXPECT_EQ(std::string(err.begin(), err.end()), want);
    remove_tree(dir);
}
#else
TEST(Script, FailedReadIsAnError)
{
    GTEST_SKIP() << "the address sanitizer reserves more than the memory limit";
}
#endif

}  // namespace
