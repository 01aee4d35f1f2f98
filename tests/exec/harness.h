// Shared fixture of the execution-core tests: fresh fakes, a routine table
// built from hand-written routines, stderr capture.
#pragma once

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "fake.h"

// Calls of each hand-written routine, by its entry address.
extern std::map<uint32_t, int> g_calls;

// A translated routine of one entry A: checks its entry switch the way a
// generated routine does, counts one instruction of CYC cycles, and exits to
// NEXT.
template <uint32_t A, int CYC, uint32_t NEXT>
void test_routine(void)
{
    if (pv_cpu.pc != A)
        pv_bad_dispatch(pv_cpu.pc);
    pv_cycles += CYC;
    pv_icount += 1;
    g_calls[A]++;
    pv_cpu.pc = NEXT;
}

class ExecTest : public ::testing::Test {
protected:
    std::vector<pv_recomp_entry> table;

    void SetUp() override
    {
        fake_cpu_reset();
        fake_bus_reset();
        g_calls.clear();
        pv_cpu = pv_cpu_state{};
        exec_set_verify(0);
    }

    // Builds the dispatch tables from `table`.
    void init(int interp_only = 0)
    {
        exec_init(table.data(), table.size(), interp_only);
    }

    // A supervisor-mode processor at pc with the stack in work RAM.
    void start_at(uint32_t pc, uint8_t imask = 0)
    {
        pv_cpu.s = 1;
        pv_cpu.imask = imask;
        pv_cpu.a[7] = 0x10F000;
        pv_cpu.osp = 0x10E000;
        pv_cpu.pc = pc;
        fake_map(0x10, true, true);
        fake_map(0x00, true, false);
    }

    std::string report(void)
    {
        testing::internal::CaptureStderr();
        exec_report();
        return testing::internal::GetCapturedStderr();
    }
};
