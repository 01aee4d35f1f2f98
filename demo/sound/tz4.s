; Kestrum system sound program (128 KB "tz4.tz4"): silences the sound chip,
; enables the command NMI and answers every command by echoing it in the
; reply latch. Runs while the system sound ROM is selected.
        .text
        .org    0x0000
        di
        jp      start

        .org    0x0038
        ei
        reti

        .org    0x0066
nmi:    push    af
        in      a,(0x00)        ; take the command
        out     (0x0c),a        ; and echo it
        pop     af
        retn

start:  ld      sp,0xfffe
        im      1
        ld      hl,silence
1:      ld      a,(hl)          ; table of bank, register, value; bank 0xff ends
        cp      0xff
        jr      z,2f
        inc     hl
        ld      b,a
        ld      a,(hl)
        inc     hl
        ld      c,(hl)
        inc     hl
        call    ym_write
        jr      1b
2:      xor     a
        out     (0x0c),a
        out     (0x08),a        ; NMI on
3:      halt
        jr      3b

; b = bank (0 or 1), a = register, c = value
ym_write:
        bit     0,b
        jr      nz,1f
        out     (0x04),a
        ld      a,c
        out     (0x05),a
        ret
1:      out     (0x06),a
        ld      a,c
        out     (0x07),a
        ret

silence:
        .byte   0, 0x28, 0x01, 0, 0x28, 0x02, 0, 0x28, 0x05, 0, 0x28, 0x06   ; FM key off
        .byte   0, 0x07, 0x3f, 0, 0x08, 0x00, 0, 0x09, 0x00, 0, 0x0a, 0x00   ; tone generator off
        .byte   1, 0x00, 0xbf                                                ; sample channels off
        .byte   0, 0x10, 0x01, 0, 0x10, 0x00                                 ; delta sample player off
        .byte   0, 0x27, 0x30                                                ; timers off, flags cleared
        .byte   0xff
