| Entry table of the benchmark image: the workload functions, then the stop
| the harness returns them to.
    .section .text.start,"ax"
    .globl _start
_start:
    .long bench_crc
    .long bench_sort
    .long bench_mandel
    .long halt
halt:
    stop #0x2700
    bra.s halt
