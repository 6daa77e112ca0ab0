// The tests' reader of a report on the stored reports, held to the table of facts that
// kestrel-plot's reader is held to as well (tests/fixtures/report_facts.txt, read by
// tests/report_read_test.py): the blocks with their figures, the summary's rows and the steps of
// every report, each case of report_cases.txt as a block, and the line at which a report broken
// in one place is refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "report_read.h"

namespace {

// The header that each case of report_cases.txt is read under, as the table of facts says.
const char* const kCaseHeader =
    "Kestrel V0.9\n"
    "\n"
    "Delayed write disk caches should be disabled.  Press any key to exit early.\n"
    "The basic system speed is 1000 counts per tick (18.21 ticks/second).\n"
    "Each benchmark should now run for at least 1 seconds.\n"
    "\n"
    "Test of RAM memory read throughput (64 kilobyte blocks)\n";

// Binary mode keeps carriage returns and the bytes past ASCII as they are stored. A file that
// can't be opened gives an empty string, just as an empty file does, so the test asserts that the
// texts and the table are not empty.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A separator at the very end adds no empty part, so a text that ends in a newline gives exactly
// its lines. Two separators in a row do give an empty part between them, and an empty text gives
// no parts at all.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, at)) parts.push_back(part);
    return parts;
}

struct Fact {
    int line;  // in the table
    std::vector<std::string> words;
};

struct Paragraph {
    std::string path;
    std::vector<Fact> facts;
};

// A "report" line opens a paragraph and the lines after it are its facts, up to the next such
// line. Empty lines and those that begin with # are skipped but still counted, so a fact's line
// number is its place in the file. Facts before the first report are dropped.
std::vector<Paragraph> paragraphs() {
    std::vector<Paragraph> out;
    const std::vector<std::string> lines = split(read_file(KESTREL_REPORT_FACTS), '\n');
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].empty() || lines[i][0] == '#') continue;
        const std::vector<std::string> words = split(lines[i], ' ');
        if (words[0] == "report") {
            out.push_back({words[1], {}});
        } else if (!out.empty()) {
            out.back().facts.push_back({(int)i + 1, words});
        }
    }
    return out;
}

// What a fact's name reads off a block: a number, a word or a flag.
struct Field {
    // Each entry of the table sets exactly one of the three. check_block tries number, then word,
    // and otherwise calls flag, so an entry with none of them would throw when called.
    std::function<double(const ReadBench&)> number;
    std::function<std::string(const ReadBench&)> word;
    std::function<bool(const ReadBench&)> flag;
};

const std::map<std::string, Field>& block_fields() {
    using B = const ReadBench&;
    // Built at the first call and kept for the whole run, so iterators into it stay valid between
    // calls. Whole numbers pass through double, which is exact up to 2 to the power 53.
    static const std::map<std::string, Field> fields = {
        {"kind", {nullptr, [](B b) { return b.kind; }, nullptr}},
        {"word", {nullptr, [](B b) { return b.word; }, nullptr}},
        {"kilobytes", {[](B b) { return (double)b.kilobytes; }, nullptr, nullptr}},
        {"access_bits", {[](B b) { return (double)b.access_bits; }, nullptr, nullptr}},
        {"threads", {[](B b) { return (double)b.threads; }, nullptr, nullptr}},
        {"attempt", {[](B b) { return (double)b.attempt; }, nullptr, nullptr}},
        {"failed_bytes", {[](B b) { return (double)b.failed_bytes; }, nullptr, nullptr}},
        {"aborted", {nullptr, nullptr, [](B b) { return b.aborted; }}},
        {"conflict", {nullptr, nullptr, [](B b) { return b.conflict; }}},
        {"meaningless", {nullptr, nullptr, [](B b) { return b.meaningless; }}},
        {"detailed", {nullptr, nullptr, [](B b) { return b.detailed; }}},
        {"iterations", {[](B b) { return (double)b.iterations; }, nullptr, nullptr}},
        {"total_s", {[](B b) { return b.total_seconds; }, nullptr, nullptr}},
        {"total_ticks", {[](B b) { return (double)b.total_ticks; }, nullptr, nullptr}},
        {"total_counts", {[](B b) { return (double)b.total_counts; }, nullptr, nullptr}},
        {"overhead_s", {[](B b) { return b.overhead_seconds; }, nullptr, nullptr}},
        {"overhead_ticks", {[](B b) { return (double)b.overhead_ticks; }, nullptr, nullptr}},
        {"overhead_counts", {[](B b) { return (double)b.overhead_counts; }, nullptr, nullptr}},
        {"net_s", {[](B b) { return b.net_seconds; }, nullptr, nullptr}},
        {"net_ticks", {[](B b) { return (double)b.net_ticks; }, nullptr, nullptr}},
        {"net_counts", {[](B b) { return (double)b.net_counts; }, nullptr, nullptr}},
        {"slowest", {[](B b) { return b.slowest; }, nullptr, nullptr}},
        {"fastest", {[](B b) { return b.fastest; }, nullptr, nullptr}},
        {"rate", {[](B b) { return b.rate; }, nullptr, nullptr}},
        {"microsecs", {[](B b) { return b.microsecs; }, nullptr, nullptr}},
        {"confidence", {[](B b) { return (double)b.confidence; }, nullptr, nullptr}},
    };
    return fields;
}

// Reads words such as "rate=1000.000" from index from on, the words before it being the fact's
// kind and the block's number. Figures that the fact doesn't name are not checked. An unknown name
// ends this call alone, and the caller goes on with the next fact.
void check_block(const std::string& where, const ReadBench& b,
                 const std::vector<std::string>& words, size_t from) {
    for (size_t i = from; i < words.size(); i++) {
        const size_t equals = words[i].find('=');
        const std::string name = words[i].substr(0, equals);
        const std::string value = words[i].substr(equals + 1);
        const auto field = block_fields().find(name);
        ASSERT_NE(field, block_fields().end()) << where << ": no figure " << name;
        if (field->second.number) {
            // Compared without a tolerance, so the table has to give digits that read as the very
            // same double.
            EXPECT_EQ(field->second.number(b), strtod(value.c_str(), nullptr))
                << where << ": " << name;
        } else if (field->second.word) {
            EXPECT_EQ(field->second.word(b), value) << where << ": " << name;
        } else {
            // Just "yes" stands for true; any other value, "no" or a misspelling, expects false.
            EXPECT_EQ(field->second.flag(b), value == "yes") << where << ": " << name;
        }
    }
}

// The first two words are the kind and the row's number. The rates are compared as text, so
// "1000.0" would not match "1000.000", while the bar is given as its number of marks. Columns that
// the fact leaves out are not checked.
void check_row(const std::string& where, const ReadRow& row,
               const std::vector<std::string>& words) {
    for (size_t i = 2; i < words.size(); i++) {
        const size_t equals = words[i].find('=');
        const std::string name = words[i].substr(0, equals);
        const std::string value = words[i].substr(equals + 1);
        if (name == "kilobytes") {
            EXPECT_EQ(row.kilobytes, atol(value.c_str())) << where;
        } else if (name == "marks") {
            EXPECT_EQ(row.marks, value) << where;
        } else if (name == "read") {
            EXPECT_EQ(row.read, value) << where;
        } else if (name == "write") {
            EXPECT_EQ(row.write, value) << where;
        } else if (name == "bar") {
            EXPECT_EQ(row.bar_marks, (size_t)atol(value.c_str())) << where;
        } else {
            ADD_FAILURE() << where << ": no column " << name;
        }
    }
}

// The title as the table writes it, in UTF-8, against the bytes of the report's title. The reader
// leaves a DOS report's bytes as they are, code page 437, where each character past ASCII is one
// byte: such a character stands for any byte past ASCII there.
bool same_title(const std::string& utf8, const std::string& printed) {
    // Two positions run side by side: i through the table's UTF-8 and at through the report's
    // bytes. They drift apart when a character of several bytes in the table is a single byte in
    // the report.
    size_t at = 0;
    for (size_t i = 0; i < utf8.size(); at++) {
        if (at >= printed.size()) return false;
        const unsigned char c = (unsigned char)utf8[i];
        if (c < 0x80) {
            if (printed[at] != utf8[i]) return false;
            i++;
            continue;
        }
        if ((unsigned char)printed[at] < 0x80) return false;
        // The first byte of a UTF-8 character tells its length. For é, the bytes C3 A9, the length
        // is 2: a UTF-8 title moves at by 1 here and by 1 more in the loop's step, while a DOS
        // title, with the one byte 82, moves by the loop's step alone.
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // A UTF-8 title: the whole character; a DOS one: one byte.
        if (printed.compare(at, length, utf8, i, length) == 0) at += length - 1;
        i += length;
    }
    // Bytes left over in the report make the titles differ, just as a report's title that ends too
    // early does above.
    return at == printed.size();
}

// Puts back the single spaces that split took out, for facts whose value is a text of several
// words. Where no words are left the result is empty, as for a report without a title.
std::string joined(const std::vector<std::string>& words, size_t from) {
    std::string text;
    for (size_t i = from; i < words.size(); i++) text += (i > from ? " " : "") + words[i];
    return text;
}

// The report with the first OLD in a line made NEW, ~ standing for a space.
std::string broken(const std::string& text, size_t line, std::string old_text,
                   std::string new_text) {
    // The table's words are split at spaces, so neither text could hold a space of its own.
    for (std::string* s : {&old_text, &new_text}) {
        for (char& c : *s) c = c == '~' ? ' ' : c;
    }
    std::vector<std::string> lines = split(text, '\n');
    // Lines count from 1. An empty result stands for a line or a text that isn't there, and
    // check_fact reports it as a mistake in the table.
    if (line == 0 || line > lines.size()) return "";
    const size_t at = lines[line - 1].find(old_text);
    if (at == std::string::npos) return "";
    lines[line - 1].replace(at, old_text.size(), new_text);
    std::string out;
    // Each line gets its newline back, and so does a last line that had none in the stored report.
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

void check_fact(const std::string& where, const std::string& text, const ReportReading& r,
                const std::vector<std::string>& w) {
    const std::string& kind = w[0];
    // Handled before the check that r has no fault, because a report may be one that is refused as
    // it is stored. Every other kind of fact needs a clean reading.
    if (kind == "refused") {
        const size_t line = (size_t)atol(w[1].c_str());
        const std::string input = w.size() == 4 ? broken(text, line, w[2], w[3]) : text;
        ASSERT_FALSE(input.empty()) << where << ": no " << w[2] << " in line " << line;
        const ReportReading refused = read_report(input);
        EXPECT_FALSE(refused.fault.empty()) << where;
        EXPECT_EQ(refused.fault_at + 1, line) << where << ": " << reading_fault(refused);
        return;
    }
    ASSERT_EQ(r.fault, "") << where << ": " << reading_fault(r);
    if (kind == "title") {
        // A fact of the one word "title" says that the report has none.
        EXPECT_EQ(r.titled, w.size() > 1) << where;
        EXPECT_TRUE(same_title(joined(w, 1), r.title_line)) << where << ": " << r.title_line;
    } else if (kind == "speed") {
        EXPECT_EQ(r.full_counts, atol(w[1].c_str())) << where;
        EXPECT_EQ(r.ticks_per_second, w[2]) << where;
        EXPECT_EQ(r.test_time, atol(w[3].c_str())) << where;
    } else if (kind == "blocks") {
        EXPECT_EQ(r.benches.size(), (size_t)atol(w[1].c_str())) << where;
        // The words after the number of blocks count flags over the whole report: "conflict=2"
        // wants exactly two blocks with that flag set.
        for (size_t i = 2; i < w.size(); i++) {
            const size_t equals = w[i].find('=');
            const std::string flag = w[i].substr(0, equals);
            const auto field = block_fields().find(flag);
            // Names of numbers and words are turned down too, since they leave flag empty and the
            // count below calls it.
            ASSERT_TRUE(field != block_fields().end() && field->second.flag) << where << flag;
            long count = 0;
            for (const ReadBench& b : r.benches) count += field->second.flag(b) ? 1 : 0;
            EXPECT_EQ(count, atol(w[i].c_str() + equals + 1)) << where << ": " << flag;
        }
    } else if (kind == "block") {
        const size_t n = (size_t)atol(w[1].c_str());
        // Blocks count from 1 here. A word that is no number becomes 0 through atol and fails this
        // check instead of indexing before the first block.
        ASSERT_TRUE(n >= 1 && n <= r.benches.size()) << where;
        check_block(where, r.benches[n - 1], w, 2);
    } else if (kind == "stop") {
        EXPECT_EQ(r.stopped_at, atol(w[1].c_str())) << where;
    } else if (kind == "rows") {
        EXPECT_EQ(r.rows.size(), (size_t)atol(w[1].c_str())) << where;
        // A summary and its rows go together: "rows 0" also says that the report has no summary.
        EXPECT_EQ(r.summary, !r.rows.empty()) << where;
    } else if (kind == "row") {
        const size_t n = (size_t)atol(w[1].c_str());
        ASSERT_TRUE(n >= 1 && n <= r.rows.size()) << where;
        check_row(where, r.rows[n - 1], w);
    } else if (kind == "steps") {
        // Any second word but "read" picks the write steps.
        EXPECT_EQ((w[1] == "read" ? r.read_steps : r.write_steps).words, joined(w, 2)) << where;
    } else {
        ADD_FAILURE() << where << ": no such fact";
    }
}

// Each case of report_cases.txt as a report of one block.
std::vector<std::string> case_reports(const std::string& text) {
    std::vector<std::string> reports;
    // A "case " line starts a new report with the common header and is not copied itself. The
    // lines up to the next case become the block's body, right after the heading that ends the
    // header. Lines before the first case are dropped.
    for (const std::string& line : split(text, '\n')) {
        if (line.rfind("case ", 0) == 0) {
            reports.push_back(kCaseHeader);
        } else if (!reports.empty()) {
            reports.back() += line + "\n";
        }
    }
    return reports;
}

TEST(ReportRead, EveryStoredReportReadsAsTheTableOfFactsSays) {
    const std::vector<Paragraph> table = paragraphs();
    ASSERT_FALSE(table.empty()) << KESTREL_REPORT_FACTS;
    for (const Paragraph& p : table) {
        const std::string text = read_file(std::string(KESTREL_FIXTURES_DIR) + "/" + p.path);
        ASSERT_FALSE(text.empty()) << p.path;
        // The first fact decides how the file is read, so each report in the table needs at least
        // one. "cases" with a number marks the file of cases; any other kind means that the file
        // is one whole report.
        if (p.facts[0].words[0] == "cases") {
            const std::vector<std::string> reports = case_reports(text);
            EXPECT_EQ(reports.size(), (size_t)atol(p.facts[0].words[1].c_str())) << p.path;
            std::vector<ReadBench> blocks;
            for (size_t i = 0; i < reports.size(); i++) {
                const ReportReading r = read_report(reports[i]);
                EXPECT_EQ(reading_fault(r), "") << p.path << ", case " << i;
                EXPECT_EQ(r.benches.size(), 1u) << p.path << ", case " << i;
                // A case that gave no block still takes a place, so that blocks[n] remains case n
                // for the facts below.
                blocks.push_back(r.benches.empty() ? ReadBench{} : r.benches[0]);
            }
            for (size_t f = 1; f < p.facts.size(); f++) {
                const std::vector<std::string>& w = p.facts[f].words;
                // Cases count from 0, unlike the blocks of a whole report in check_fact, which
                // count from 1.
                const size_t n = (size_t)atol(w[1].c_str());
                ASSERT_LT(n, blocks.size());
                check_block(p.path + ", fact on line " + std::to_string(p.facts[f].line), blocks[n],
                            w, 2);
            }
            continue;
        }
        // Read once for all the facts of the report. An ASSERT that fails inside check_fact leaves
        // that call alone, so the facts after it are still checked.
        const ReportReading r = read_report(text);
        for (const Fact& f : p.facts) {
            check_fact(p.path + ", fact on line " + std::to_string(f.line), text, r, f.words);
        }
    }
}

}  // namespace
