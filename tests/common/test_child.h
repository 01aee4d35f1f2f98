// Code run in a child process under a memory limit, and whether this build
// runs under the address sanitizer (which reserves more address space than
// such a limit allows: the tests that need one skip themselves there).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUM_ASAN 1
#endif
#endif

// Runs fn in a child whose address space is limited to `limit` bytes and
// which is ended after twenty seconds; its standard error goes to errfile
// and comes back in *err when err is given. The child's exit status, or -1
// when it did not exit.
int run_limited_child(uint64_t limit, const std::string &errfile, const std::function<int()> &fn,
                      std::string *err = nullptr);
