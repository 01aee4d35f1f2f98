// Scripted input. Placeholder: the file is accepted and read as empty.
#include "script.h"

int script_load(const char *path) { (void)path; return 0; }
void script_apply(int64_t frame, pv_inputs *in) { (void)frame; (void)in; }
