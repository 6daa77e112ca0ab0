// The keyboard through DOS: a waiting keystroke, and one taken without echo.
#include "platform.h"
#include "x86.h"

int pf_kbhit(void) { return dos_key_ready() ? 1 : 0; }

int pf_getch(void) { return dos_read_key(); }
