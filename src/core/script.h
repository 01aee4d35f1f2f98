// Scripted input file.
#pragma once

#include <cstdint>
#include "machine/pv_types.h"

// Reads the file; 0 on success, -1 after printing the failure.
int script_load(const char *path);
// ORs the presses of frame j into the record.
void script_apply(int64_t frame, pv_inputs *in);
