// The notes on the bandwidth loop: on loads that cost no more than their address computations,
// what DOSBox and other emulators that charge one cycle an instruction make of it (on Linux
// twins_note.cpp says when the twins run beside the loads).
#include "mem_area.h"
#include "notes.h"
#include "platform.h"

void note_loads_as_cheap(void) {
    static Boolean said;
    // Only the bandwidth loop subtracts the address computations.
    if (said || !mem_bandwidth_setting()) return;
    said = TRUE;
    // Within 79 columns under DOS, so that the screen doesn't wrap it.
    pf_say(PF_SAY_PREFIX "loads cost what LEAs do, as in an emulator; " PF_SET
                         "BMK_MEM_BANDWIDTH=0." PF_EOL);
}
