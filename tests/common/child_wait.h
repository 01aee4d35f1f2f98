// Waiting for a child process with a time limit, for the tests that run the
// program and stop it.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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
