// Which of KESTREL.COM's objects call which, read with nm from the objects it is linked from: no
// two of them take from each other both ways, but for an assembly entry and the C code that it
// calls and that installs it.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ObjectSymbols {
    std::string name;                     // the object, or "archive[member]"
    std::map<std::string, bool> defined;  // symbol -> whether it is code
    std::set<std::string> undefined;
};

// A path as the messages show it: from the build's dos-obj folder on.
std::string shown(const std::string& path) {
    const size_t at = path.find("dos-obj/");
    return at == std::string::npos ? path : path.substr(at + 8);
}

bool is_assembly(const std::string& name) {
    const std::string tail = ".S.o";
    const size_t end = name.back() == ']' ? name.size() - 1 : name.size();
    return end >= tail.size() && name.compare(end - tail.size(), tail.size(), tail) == 0;
}

// The symbols of every object that one file holds (an archive holds several), from nm -P -A:
// "file: name type value size" or "archive[member]: name type ...".
std::vector<ObjectSymbols> read_symbols(const std::string& file) {
    std::vector<ObjectSymbols> out;
    FILE* pipe = popen((std::string(KESTREL_NM) + " -P -A '" + file + "'").c_str(), "r");
    if (pipe == nullptr) return out;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::istringstream fields(line.substr(colon + 2));
        std::string symbol, type;
        if (!(fields >> symbol >> type) || type.size() != 1) continue;
        const std::string object = line.substr(0, colon);
        if (out.empty() || out.back().name != object) out.push_back({object, {}, {}});
        const char t = type[0];
        if (t == 'U' || t == 'w') {
            out.back().undefined.insert(symbol);
        } else if (t >= 'A' && t <= 'Z') {  // local symbols link nothing
            out.back().defined[symbol] = t == 'T' || t == 'W';
        }
    }
    return out;
}

// Every pair of objects that take symbols from each other both ways, one line each; empty when
// none does. An assembly object and a C object may call each other's code: an entry calls its
// C handler, which installs the entry. Shared data, or both of one kind, is a circle.
std::vector<std::string> circles(const std::vector<ObjectSymbols>& objects) {
    std::map<std::string, size_t> owner;
    for (size_t i = 0; i < objects.size(); i++) {
        for (const auto& d : objects[i].defined) owner[d.first] = i;
    }
    // takes[{a, b}]: what a takes from b.
    std::map<std::pair<size_t, size_t>, std::vector<std::string>> takes;
    for (size_t a = 0; a < objects.size(); a++) {
        for (const std::string& symbol : objects[a].undefined) {
            auto it = owner.find(symbol);
            if (it != owner.end() && it->second != a) takes[{a, it->second}].push_back(symbol);
        }
    }
    std::vector<std::string> out;
    for (const auto& edge : takes) {
        const size_t a = edge.first.first, b = edge.first.second;
        auto back = takes.find({b, a});
        if (a > b || back == takes.end()) continue;
        bool code_only = true;
        for (const std::string& s : edge.second) code_only = code_only && objects[b].defined.at(s);
        for (const std::string& s : back->second) code_only = code_only && objects[a].defined.at(s);
        if (code_only && is_assembly(objects[a].name) != is_assembly(objects[b].name)) continue;
        std::string line = shown(objects[a].name) + " <-> " + shown(objects[b].name) + ":";
        for (const std::string& s : edge.second) line += " " + s;
        line += " /";
        for (const std::string& s : back->second) line += " " + s;
        out.push_back(line);
    }
    return out;
}

// The rule on small made-up objects: each case names the circles it must find.
TEST(DosObjects, CirclesAreFoundButAnEntryAndItsHandler) {
    const ObjectSymbols console{
        "console.cpp.o", {{"pf_flush", true}, {"console_startup", true}}, {"dos_ended"}};
    const ObjectSymbols startup{"startup.cpp.o",
                                {{"dos_ended", true}, {"dos_saved_terminate", false}},
                                {"pf_flush", "console_startup", "divide_error_entry"}};
    const ObjectSymbols entry{"entry.S.o", {{"divide_error_entry", true}}, {"dos_ended"}};
    const ObjectSymbols entry_data{
        "entry.S.o", {{"divide_error_entry", true}}, {"dos_ended", "dos_saved_terminate"}};
    const ObjectSymbols poll{"poll.S.o", {{"poll", true}}, {"tick"}};
    const ObjectSymbols handler{"handler.S.o", {{"tick", true}}, {"poll"}};
    const ObjectSymbols leaf{"restore.cpp.o", {{"dos_ended", true}}, {}};
    const struct {
        const char* what;
        std::vector<ObjectSymbols> objects;
        std::vector<std::string> want;
    } cases[] = {
        {"two C objects calling each other",
         {console, startup},
         {"console.cpp.o <-> startup.cpp.o: dos_ended / console_startup pf_flush"}},
        {"an entry and the C code that installs it and that it calls", {entry, startup}, {}},
        {"an entry that also reads the C object's data",
         {entry_data, startup},
         {"entry.S.o <-> startup.cpp.o: dos_ended dos_saved_terminate / divide_error_entry"}},
        {"two assembly objects calling each other",
         {poll, handler},
         {"poll.S.o <-> handler.S.o: tick / poll"}},
        {"calls one way only", {console, leaf}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(circles(c.objects), c.want);
    }
}

// The objects of KESTREL.COM and the helpers' archive, one path a line.
TEST(DosObjects, NoTwoObjectsOfTheProgramCallEachOtherBothWays) {
    std::ifstream list(KESTREL_DOS_OBJECTS_LIST);
    ASSERT_TRUE(list.good()) << KESTREL_DOS_OBJECTS_LIST;
    std::vector<ObjectSymbols> objects;
    std::string path;
    while (std::getline(list, path)) {
        if (path.empty()) continue;
        const std::vector<ObjectSymbols> held = read_symbols(path);
        ASSERT_FALSE(held.empty()) << "nm found no symbols in " << path;
        objects.insert(objects.end(), held.begin(), held.end());
    }
    ASSERT_GE(objects.size(), 10u);
    std::string found;
    for (const std::string& line : circles(objects)) found += line + "\n";
    EXPECT_EQ(found, "");
}

}  // namespace
