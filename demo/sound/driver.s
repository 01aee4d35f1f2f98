; Kestrum demo cartridge sound program ("906-m1.bin").
; Commands from the 68000 (NMI, port 0x00) are echoed in the reply latch and
; queued; the timer B interrupt (about 54 per second) runs the queue and the
; music. Commands:
;   0x01 music on (from the start)   0x02 music off
;   0x10 punch sample                0x11 kick sample
;   0x20 voice sample                anything else: echo only
        .include "samples.inc"

        .equ    QUEUE,    0xf800        ; 16 queued commands
        .equ    Q_HEAD,   0xf810
        .equ    Q_TAIL,   0xf811
        .equ    TICK,     0xf812
        .equ    STEP,     0xf813
        .equ    MUSIC_ON, 0xf814
        .equ    SSG_VOL,  0xf815
        .equ    TEMPO,    7             ; timer ticks per song step

        .text
        .org    0x0000
        di
        jp      start

        .org    0x0038
        jp      irq

        .org    0x0066
nmi:    push    af
        push    hl
        in      a,(0x00)
        out     (0x0c),a        ; echo: the 68000 sees the command arrived
        ld      h,0xf8
        push    af
        ld      a,(Q_TAIL)
        ld      l,a
        inc     a
        and     15
        ld      (Q_TAIL),a
        pop     af
        ld      (hl),a
        pop     hl
        pop     af
        retn

start:  ld      sp,0xfffe
        im      1
        xor     a
        ld      hl,QUEUE
        ld      b,32
1:      ld      (hl),a
        inc     hl
        djnz    1b
        ld      hl,init_regs
        call    ym_table
        out     (0x0c),a        ; reply 0
        out     (0x08),a        ; NMI on
        ei
2:      halt
        jr      2b

; ---- timer B interrupt
irq:    push    af
        push    bc
        push    de
        push    hl
        ld      a,0x27
        ld      c,0x2a          ; keep timer B running, clear its flag
        call    ym0
3:      ld      a,(Q_HEAD)      ; run the queued commands
        ld      b,a
        ld      a,(Q_TAIL)
        cp      b
        jr      z,4f
        ld      l,b
        ld      h,0xf8
        ld      c,(hl)
        ld      a,b
        inc     a
        and     15
        ld      (Q_HEAD),a
        call    command
        jr      3b
4:      ld      a,(MUSIC_ON)
        or      a
        call    nz,music_tick
        pop     hl
        pop     de
        pop     bc
        pop     af
        ei
        reti

; c = command
command:
        ld      a,c
        cp      0x01
        jr      nz,1f
        xor     a
        ld      (STEP),a
        ld      (TICK),a
        inc     a
        ld      (MUSIC_ON),a
        ret
1:      cp      0x02
        jr      nz,2f
        xor     a
        ld      (MUSIC_ON),a
        ld      hl,music_off
        jp      ym_table
2:      cp      0x10
        jr      nz,3f
        ld      a,0x00          ; sample channel 0 on
        ld      c,0x01
        jp      ym1
3:      cp      0x11
        jr      nz,4f
        ld      a,0x00
        ld      c,0x02          ; sample channel 1 on
        jp      ym1
4:      cp      0x20
        ret     nz
        ld      hl,voice_start
        jp      ym_table

music_tick:
        ld      a,(SSG_VOL)     ; arpeggio notes fade
        or      a
        jr      z,1f
        dec     a
        ld      (SSG_VOL),a
        ld      c,a
        ld      a,0x08
        call    ym0
1:      ld      a,(TICK)
        inc     a
        cp      TEMPO
        jr      c,2f
        xor     a
2:      ld      (TICK),a
        ret     nz
        ld      a,(STEP)        ; hl = song + 3 * step
        ld      e,a
        add     a,a
        add     a,e
        ld      e,a
        ld      d,0
        ld      hl,song
        add     hl,de
        ld      a,(hl)
        ld      b,0x01          ; bass on FM channel code 1 (bank 0)
        call    fm_note
        inc     hl
        ld      a,(hl)
        ld      b,0x05          ; lead on FM channel code 5 (bank 1)
        call    fm_note
        inc     hl
        ld      a,(hl)
        call    ssg_note
        ld      a,(STEP)
        inc     a
        cp      SONG_STEPS
        jr      c,3f
        xor     a
3:      ld      (STEP),a
        ret

; a = note code (0 hold, 0xff release), b = FM channel code. Keeps hl.
fm_note:
        or      a
        ret     z
        push    hl
        push    af
        ld      c,b             ; key off
        ld      a,0x28
        call    ym0
        pop     af
        cp      0xff
        jr      z,9f
        call    note_entry
        ld      hl,fm_notes
        add     hl,de
        ld      a,0xa5          ; frequency, high byte first
        ld      c,(hl)
        call    ym_chan
        inc     hl
        ld      a,0xa1
        ld      c,(hl)
        call    ym_chan
        ld      a,b             ; key on, all four operators
        or      0xf0
        ld      c,a
        ld      a,0x28
        call    ym0
9:      pop     hl
        ret

; a = note code -> de = 2 * (code - 1)
note_entry:
        dec     a
        ld      e,a
        ld      d,0
        sla     e
        rl      d
        ret

; a = note code for the tone generator. Keeps hl.
ssg_note:
        or      a
        ret     z
        cp      0xff
        ret     z
        push    hl
        call    note_entry
        ld      hl,ssg_notes
        add     hl,de
        ld      a,0x00
        ld      c,(hl)
        call    ym0
        inc     hl
        ld      a,0x01
        ld      c,(hl)
        call    ym0
        ld      a,12
        ld      (SSG_VOL),a
        ld      c,a
        ld      a,0x08
        call    ym0
        pop     hl
        ret

; a = register, c = value, b = channel code: bank 1 for codes 4 and up
ym_chan:
        bit     2,b
        jr      nz,ym1
ym0:    out     (0x04),a
        ld      a,c
        out     (0x05),a
        ret
ym1:    out     (0x06),a
        ld      a,c
        out     (0x07),a
        ret

; hl -> triples bank, register, value; bank 0xff ends
ym_table:
        ld      a,(hl)
        cp      0xff
        ret     z
        ld      b,a
        inc     hl
        ld      a,(hl)
        inc     hl
        ld      c,(hl)
        inc     hl
        push    hl
        bit     0,b
        call    z,ym0
        jr      z,1f
        call    ym1
1:      pop     hl
        jr      ym_table

        .macro  patch bank
        .byte   \bank,0x31,0x01, \bank,0x35,0x01, \bank,0x39,0x01, \bank,0x3d,0x01   ; multiple 1
        .byte   \bank,0x41,0x22, \bank,0x45,0x7f, \bank,0x49,0x0c, \bank,0x4d,0x7f   ; levels
        .byte   \bank,0x51,0x1f, \bank,0x55,0x1f, \bank,0x59,0x1f, \bank,0x5d,0x1f   ; attack
        .byte   \bank,0x61,0x08, \bank,0x65,0x08, \bank,0x69,0x08, \bank,0x6d,0x08   ; decay
        .byte   \bank,0x71,0x04, \bank,0x75,0x04, \bank,0x79,0x04, \bank,0x7d,0x04   ; sustain rate
        .byte   \bank,0x81,0x36, \bank,0x85,0x36, \bank,0x89,0x36, \bank,0x8d,0x36   ; level, release
        .byte   \bank,0x91,0x00, \bank,0x95,0x00, \bank,0x99,0x00, \bank,0x9d,0x00
        .byte   \bank,0xb1,0x1c, \bank,0xb5,0xc0                                     ; feedback 3, algorithm 4, both sides
        .endm

init_regs:
        .byte   0,0x27,0x30                 ; timers stopped, flags cleared
        .byte   0,0x28,0x01, 0,0x28,0x05
        patch   0
        patch   1
        .byte   0,0x07,0x3e                 ; tone A only
        .byte   0,0x08,0x00
        .byte   1,0x01,0x3f                 ; sample channels: full master level
        .byte   1,0x08,0xdf, 1,0x10,SMP_PUNCH_START & 0xff, 1,0x18,SMP_PUNCH_START >> 8
        .byte   1,0x20,SMP_PUNCH_END & 0xff, 1,0x28,SMP_PUNCH_END >> 8
        .byte   1,0x09,0xdf, 1,0x11,SMP_KICK_START & 0xff, 1,0x19,SMP_KICK_START >> 8
        .byte   1,0x21,SMP_KICK_END & 0xff, 1,0x29,SMP_KICK_END >> 8
        .byte   0,0x10,0x01, 0,0x10,0x00    ; delta sample player reset
        .byte   0,0x11,0xc0
        .byte   0,0x12,SMP_VOICE_START & 0xff, 0,0x13,SMP_VOICE_START >> 8
        .byte   0,0x14,SMP_VOICE_END & 0xff, 0,0x15,SMP_VOICE_END >> 8
        .byte   0,0x19,0x55, 0,0x1a,0x55    ; 18.5 kHz
        .byte   0,0x1b,0xff
        .byte   0,0x26,0xc0                 ; timer B period: 64 x 1152 cycles
        .byte   0,0x27,0x0a                 ; timer B on, its flag enabled
        .byte   0xff

music_off:
        .byte   0,0x28,0x01, 0,0x28,0x05, 0,0x08,0x00
        .byte   0xff

voice_start:
        .byte   0,0x10,0x01, 0,0x10,0x80
        .byte   0xff

        .include "music.inc"
