// 68000 state. Placeholder bodies for status-register writes, exceptions
// and reset.
#include <cstdio>
#include <cstdlib>
#include "exec.h"

pv_cpu_state pv_cpu;

void pv_set_sr(uint32_t sr) { (void)sr; }
void pv_exception(uint32_t vector, uint32_t return_pc) { (void)vector; (void)return_pc; }
void exec_reset(void) { pv_cpu = pv_cpu_state{}; }
void pv_bad_dispatch(uint32_t pc)
{
    fprintf(stderr, "fatal: no routine for 0x%06X\n", (unsigned)pc);
    abort();
}
