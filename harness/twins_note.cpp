// The note on a bandwidth loop whose twins ran beside the loads, for a platform that gives it.
#include "mem_area.h"
#include "notes.h"
#include "platform.h"

void note_twins_overlapped(void) {
    static Boolean said;
    if (said || !mem_bandwidth_setting()) return;
    said = TRUE;
    pf_say(PF_SAY_PREFIX "the net figure is uncertain on this processor; " PF_SET
                         "BMK_MEM_BANDWIDTH=0." PF_EOL);
}
