// Starting a child process and waiting for it with a time limit, for the
// tests that run the program and stop it.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The exit status of a child, or 128 + the signal that ended it; a child
// still running after the given seconds is killed, reported as a failure,
// and gives -1.
inline int finish_child_within(pid_t pid, int seconds)
{
    int status = 0;
    pid_t r = 0;
    for (int i = 0; i < seconds * 100 && r == 0; i++) {
        r = waitpid(pid, &status, WNOHANG);
        if (r == 0)
            usleep(10000);
    }
    if (r == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "still running after " << seconds << " s";
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A command's words as the null-ended vector that exec and posix_spawn take;
// the strings stay the caller's and must outlive it.
inline std::vector<char *> child_argv(std::vector<std::string> &words)
{
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}
