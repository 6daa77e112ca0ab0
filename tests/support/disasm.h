// The instructions of a built program, read from objdump, by the symbol they belong to.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Insn {
    unsigned long address = 0;
    std::vector<unsigned char> bytes;  // on AArch64 the four bytes of the word, low byte first
    std::string mnemonic;
    std::string operands;  // as objdump prints them, comment included
};

// symbol -> its instructions in address order. extra_flags go to objdump as they stand.
std::map<std::string, std::vector<Insn>> disassemble(const std::string& objdump,
                                                     const std::string& file,
                                                     const std::string& extra_flags = "");
