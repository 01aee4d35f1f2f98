// The helper header of the generated units (recomp_ops.h in this
// directory), carried by the translator so that it can write it beside the
// units. The build turns the header into the string literal included here.
extern const char tr_ops_header[];

const char tr_ops_header[] =
#include "recomp_ops_text.inc"
    ;
