// The processor features that the wider access widths need, as the processor and the kernel
// offer them: pf_feature_missing, one file per processor (cpu_features_*.cpp).
#pragma once

// A test's own knob, not a setting: KESTREL_TEST_HIDE_FEATURES=name[,name...] makes the
// features so named (as cpu_features_*.cpp names them: "avx512f", "asimd", ...) count as missing,
// so that a refused width can be run on any machine.
bool feature_hidden(const char* name);
