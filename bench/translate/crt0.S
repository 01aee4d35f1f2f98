| Start-up of the benchmark workload: a stack in work RAM, main's result
| stored at 0x10FF00, then STOP at a fixed address (0x1002) that the
| benchmark watches for.
	.section .text.start,"ax"
	.globl _start
_start:
	bra.s	1f
done:
	stop	#0x2700
1:
	lea	0x10F000,%sp
	jsr	main
	move.l	%d0,0x10FF00
	bra.s	done
	.section .note.GNU-stack,"",@progbits
