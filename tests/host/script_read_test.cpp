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
#include "test_child.h"

namespace {

#ifndef KESTRUM_ASAN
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
    // The load runs in a child whose memory is limited; it exits with 0 when
    // the load failed, as it must.
    EXPECT_EQ(run_limited_child(256u << 20, errfile,
                                [&] { return script_load(path.c_str()) == -1 ? 0 : 1; }),
              0);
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
