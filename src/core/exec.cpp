// Execution core. Placeholder: time passes, no instruction runs.
#include "exec.h"

int64_t pv_next_event;
uint64_t pv_icount;

void exec_init(const pv_recomp_entry *table, uint64_t count, int interp_only)
{
    (void)table; (void)count; (void)interp_only;
}
void exec_set_verify(int on) { (void)on; }
void exec_run(int64_t target)
{
    pv_next_event = target;
    if (pv_cycles < target)
        pv_cycles = target;
}
void exec_event_changed(int64_t deadline)
{
    if (deadline < pv_next_event)
        pv_next_event = deadline;
}
void exec_irq_changed(void) {}
void exec_report(void) {}
int exec_dump_misses(const char *path) { (void)path; return 0; }
