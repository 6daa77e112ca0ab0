// pf_feature_missing on AArch64: the kernel's HWCAP bits, which say at once what the processor
// has and what the kernel has enabled.
#include <sys/auxv.h>

#include "cpu_features.h"
#include "platform.h"

#define HWCAP_ASIMD_BIT (1ul << 1)  // the kernel's HWCAP_ASIMD

struct aarch64_need {
    pf_feature feature;
    const char* hide_name;  // as the test's knob names it
    unsigned long hwcap;
    const char* missing;
};

static const aarch64_need aarch64_needs[] = {
    {PF_FEATURE_ASIMD, "asimd", HWCAP_ASIMD_BIT, "NEON, which the kernel does not report (HWCAP)"},
};

const char* pf_feature_missing(pf_feature feature) {
    if (feature == PF_FEATURE_NONE) return nullptr;
    for (const aarch64_need& need : aarch64_needs) {
        if (need.feature != feature) continue;
        const unsigned long hwcap = getauxval(AT_HWCAP);
        return (hwcap & need.hwcap) != 0 && !feature_hidden(need.hide_name) ? nullptr
                                                                            : need.missing;
    }
    return "a feature that AArch64 does not have";
}
