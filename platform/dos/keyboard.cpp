// The keyboard: through DOS while standard input is the console; through the BIOS when it is
// redirected, since DOS then answers from the file or device (NUL or a file's end reads as a
// key waiting forever) and a key typed would never be seen.
#include "keyboard.h"

#include "platform.h"
#include "x86.h"

static bool keys_from_bios;

void keyboard_startup(void) {
    const uint16_t info = dos_device_info(DOS_STDIN);
    keys_from_bios = (info & (DOS_INFO_IS_DEVICE | DOS_INFO_CONSOLE_INPUT)) !=
                     (DOS_INFO_IS_DEVICE | DOS_INFO_CONSOLE_INPUT);
}

int pf_kbhit(void) { return (keys_from_bios ? bios_key_ready() : dos_key_ready()) ? 1 : 0; }

int pf_getch(void) { return keys_from_bios ? bios_read_key() : dos_read_key(); }
