/*
 * Forks so that the memory limit and a hang touch only the child; the parent waits, then fetches
 * the child's standard error through slurp.
 */
#include "test_child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "test_files.h"

int run_limited_child(uint64_t limit, const std::string &errfile, const std::function<int()> &fn,
                      std::string *err)
{
    // Text still buffered here would be copied by fork and could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        struct rlimit lim = {(rlim_t)limit, (rlim_t)limit};
        if (!freopen(errfile.c_str(), "w", stderr) || setrlimit(RLIMIT_AS, &lim) != 0)
            _exit(99);
        int rc = fn();
        fflush(stderr);
        _exit(rc);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st))
        return -1;
    if (err)
        *err = slurp(errfile);
    return WEXITSTATUS(st);
}
