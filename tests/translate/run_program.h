// For the translator tests that run whole programs: a command run with its
// standard error caught in a given directory (the temporary directories and
// whole-file reads come from test_files.h).
#pragma once

#include <string>

#include "test_files.h"

namespace run_program {

using Outcome = CommandRun;

// Runs a shell command with its standard output dropped and its standard
// error kept in dir.
inline Outcome run(const std::string &cmd, const std::string &dir)
{
    return run_captured(cmd, dir + "/stderr.txt");
}

} // namespace run_program
