// A sweep's rows as the program's own summary takes them, from the blocks of a report that the
// reader read: one row per size in the order of the blocks; of a test run again after a
// conflict, the first clean run; a test that could not start leaves its result unmeasured; the
// latency test's rate and marks where the sweep ran it.
#pragma once

#include <vector>

#include "report_read.h"
#include "sweep_row.h"

std::vector<sweep_row> sweep_rows_of(const ReportReading& reading);
