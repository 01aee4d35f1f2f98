/* Kestrum demo cartridge: the console's registers and the system ROM's
 * interface (see demo/README.md). */
#ifndef DEMO_HW_H
#define DEMO_HW_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned long u32;
typedef signed char s8;
typedef short s16;

#define REG8(a) (*(volatile u8 *)(a))
#define REG16(a) (*(volatile u16 *)(a))

/* Video controller */
#define VID_ADDR REG16(0x3C0000)
#define VID_DATA REG16(0x3C0002)
#define VID_MOD REG16(0x3C0004)
#define VID_MODE REG16(0x3C0006)
#define VID_RELOAD_HI REG16(0x3C0008)
#define VID_RELOAD_LO REG16(0x3C000A)
#define VID_ACK REG16(0x3C000C)
#define PALETTE ((volatile u16 *)0x400000)

/* Ports and latches (the value written to a latch does not matter) */
#define WATCHDOG_KICK() (REG8(0x300001) = 0)
#define SOUND_CMD REG8(0x320000)
#define SOUND_REPLY REG8(0x320000)
#define PALETTE_BANK0() (REG8(0x3A001F) = 0)
#define PALETTE_BANK1() (REG8(0x3A000F) = 0)
#define BACKUP_UNLOCK() (REG8(0x3A001D) = 0)
#define BACKUP_LOCK() (REG8(0x3A000D) = 0)
#define BANK_SELECT(n) (REG8(0x2FFFF0) = (n))

/* System ROM variables, refreshed by its vertical-blank service */
#define BIOS_P1 REG8(0x10FE00)
#define BIOS_P1_EDGE REG8(0x10FE01)
#define BIOS_P2 REG8(0x10FE02)
#define BIOS_P2_EDGE REG8(0x10FE03)
#define BIOS_SYS REG8(0x10FE04)
#define BIOS_SYS_EDGE REG8(0x10FE05)
#define BIOS_CAL ((volatile u8 *)0x10FE10)

#define IN_UP 0x01
#define IN_DOWN 0x02
#define IN_LEFT 0x04
#define IN_RIGHT 0x08
#define IN_A 0x10
#define IN_B 0x20
#define IN_C 0x40
#define IN_D 0x80
#define SYS_START1 0x01
#define SYS_START2 0x02

/* Backup RAM: the cartridge's record */
#define BACKUP ((volatile u8 *)0xD00000)
#define BK_CREDITS REG8(0xD00004)

/* Sound commands of the cartridge's sound program */
#define SND_MUSIC_ON 0x01
#define SND_MUSIC_OFF 0x02
#define SND_PUNCH 0x10
#define SND_KICK 0x11
#define SND_VOICE 0x20

/* Fix map word address of a cell */
#define FIX(col, row) (0x7000 + 32 * (col) + (row))

/* demo.c: services for the screen code in the banks */
void spr_column(u16 j, u16 tile, u16 ntiles, u16 attr);
void spr_ctrl(u16 j, u16 shrink, s16 top, u16 height, u16 sticky, s16 x);
void spr_hide(u16 first, u16 count);
void fix_print(u16 col, u16 row, u16 pal, const char *s);
void fix_number(u16 col, u16 row, u16 pal, u16 value, u16 digits);
void fix_clear_rows(u16 first, u16 last);
void stars_show(void);
void sound(u8 cmd);
u16 credits(void);
void use_credit(void);

extern volatile u16 g_frames;   /* vertical blanks seen by the game */
extern u16 g_raster_on;         /* sky gradient through the raster timer */
extern u16 g_state;             /* which screen runs */

#define STATE_TITLE 0
#define STATE_FIGHT 1

/* title.c (bank 2) and fight.c (bank 1) */
void title_enter(void);
void title_frame(void);
void fight_enter(void);
void fight_frame(void);

#endif
