// Parses `objdump -d` output: symbol headers, then one instruction per line.
#include "disasm.h"

#include <stdio.h>

#include <algorithm>
#include <regex>

// Runs objdump through a pipe and sorts its output by symbol: a header line selects the list, and
// each instruction line after it is parsed and appended there. Lines that fit neither pattern are
// skipped. If the pipe can't be opened the map is empty, and objdump's own error messages are
// discarded.
std::map<std::string, std::vector<Insn>> disassemble(const std::string& objdump,
                                                     const std::string& file,
                                                     const std::string& extra_flags) {
    std::map<std::string, std::vector<Insn>> out;
    // An x86 instruction has at most 15 bytes, so a width of 16 keeps each on one line; bytes on a
    // continuation line would not match the pattern and would be lost.
    const std::string command =
        objdump + " -d --insn-width=16 " + extra_flags + " '" + file + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;

    static const std::regex header(R"(^[0-9a-f]+ <([^>]+)>:$)");
    static const std::regex line(R"(^ *([0-9a-f]+):\t([0-9a-f ]+?) *\t(\S+)\s*(.*)$)");
    std::vector<Insn>* current = nullptr;
    char buffer[1024];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string text(buffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::smatch m;
        if (std::regex_match(text, m, header)) {
            // Adding to a std::map leaves its other elements in place, so this pointer stays valid
            // until the next header.
            current = &out[m[1]];
        } else if (current != nullptr && std::regex_match(text, m, line)) {
            Insn insn;
            insn.address = std::stoul(m[1], nullptr, 16);
            std::string hex = m[2];
            for (size_t i = 0; i < hex.size();) {
                if (hex[i] == ' ') {
                    i++;
                    continue;
                }
                size_t j = hex.find(' ', i);
                if (j == std::string::npos) j = hex.size();
                const std::string group = hex.substr(i, j - i);
                // x86 prints bytes; AArch64 prints one 32-bit word, most significant first.
                std::vector<unsigned char> bytes;
                for (size_t k = 0; k + 2 <= group.size(); k += 2)
                    bytes.push_back((unsigned char)std::stoul(group.substr(k, 2), nullptr, 16));
                // Eight digits mean a whole word: d65f03c0 is stored as c0 03 5f d6.
                if (group.size() == 8) std::reverse(bytes.begin(), bytes.end());
                insn.bytes.insert(insn.bytes.end(), bytes.begin(), bytes.end());
                i = j;
            }
            insn.mnemonic = m[3];
            insn.operands = m[4];
            current->push_back(insn);
        }
    }
    pclose(pipe);
    return out;
}
