// The report's text for one table of measurements, held to one stored text: on x86-64 and on
// AArch64 here, and as DOS code in DOSBox (tests/dos). The stored text is the 80-bit model's,
// which ext80_test checks figure by figure on x86-64.
//
// To write the stored text anew, run this test with KESTREL_WRITE_REPORT_CASES set to the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "report_cases.h"
#include "stored_text.h"

namespace {

std::string all_cases() {
    std::string text;
    char buffer[1024];
    for (int i = 0; i < REPORT_CASES; i++) {
        report_case_text(i, buffer, sizeof buffer);
        text += buffer;
    }
    return text;
}

TEST(ReportText, EveryCaseMatchesTheStoredText) {
    const std::string text = all_cases();
    if (const char* out = std::getenv("KESTREL_WRITE_REPORT_CASES")) {
        std::ofstream(out, std::ios::binary) << text;
        GTEST_SKIP() << "wrote " << out;
    }
    expect_stored_text(text, KESTREL_REPORT_CASES_TXT, "case ");
}

}  // namespace
