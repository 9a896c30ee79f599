/*
 * Tests ReadCommandLine. It walks the arguments in order against a table of options and calls each
 * handler with its value. Reading stops at the end, at an unknown word, at an option that lacks
 * its value, or when a handler returns false. Program records each handler call as "name" or
 * "name=value", which makes order and values visible. kCases drives one table test. Further tests
 * cover the StoreValue and SetSwitch handlers and CommandArguments.
 */
#include "rtl/CommandLine.h"

#include <gtest/gtest.h>

using rtl::CommandLineRead;
using Stop = CommandLineRead::Stop;

namespace {

// A program with a switch, two options taking values and a --help that ends the reading; each option
// applied is written down with its value, so the order and what was taken show.
struct Program {
    std::vector<std::string> applied;
    std::vector<rtl::CommandOption> options;

    Program() {
        // Builds a handler that records the option and returns goOn. A false return ends the
        // reading with Stop::ByOption. An empty value is recorded as the bare name, so a switch
        // and an empty value both show as just the name.
        auto note = [this](std::string_view name, bool goOn) {
            return [this, name, goOn](const std::string& value) {
                applied.push_back(std::string(name) + (value.empty() ? "" : "=" + value));
                return goOn;
            };
        };
        // --help and -h both record "help" and return false, so either one ends the reading.
        options = {{"--create", false, note("create", true)},
                   {"--db", true, note("db", true)},
                   {"-n", true, note("n", true)},
                   {"--help", false, note("help", false)},
                   {"-h", false, note("help", false)}};
    }
};

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

struct Case {
    const char* what;
    std::vector<std::string> arguments;
    bool positional; // whether the program takes positional arguments
    Stop stop;
    const char* argument; // where it stopped
    const char* applied;
    const char* collected;
};

// argument is empty whenever reading reached End. A row with positional false passes no collector,
// so a bare word there stops as Unknown. The rows also show that a word starting with "--" is
// never positional, while single-dash words are.
const Case kCases[] = {
    {"nothing", {}, false, Stop::End, "", "", ""},
    {"options in order",
     {"--db", "a.db", "--create", "-n", "3"},
     false,
     Stop::End,
     "",
     "db=a.db create n=3",
     ""},
    {"a repeated option applies again", {"--db", "a", "--db", "b"}, false, Stop::End, "", "db=a db=b", ""},
    {"a value may look like an option", {"--db", "--create"}, false, Stop::End, "", "db=--create", ""},
    {"a value may be empty", {"--db", "", "--create"}, false, Stop::End, "", "db create", ""},
    {"missing value", {"--create", "--db"}, false, Stop::MissingValue, "--db", "create", ""},
    {"unknown option stops before the rest",
     {"--create", "--bogus", "--db", "x"},
     false,
     Stop::Unknown,
     "--bogus",
     "create",
     ""},
    {"names are exact", {"--DB", "x"}, false, Stop::Unknown, "--DB", "", ""},
    {"no prefixes", {"--d", "x"}, false, Stop::Unknown, "--d", "", ""},
    {"no name=value form", {"--db=x"}, false, Stop::Unknown, "--db=x", "", ""},
    {"a bare word is unknown without positionals", {"file"}, false, Stop::Unknown, "file", "", ""},
    {"help stops the reading",
     {"--create", "--help", "--bogus"},
     false,
     Stop::ByOption,
     "--help",
     "create help",
     ""},
    {"short help", {"-h"}, false, Stop::ByOption, "-h", "help", ""},
    {"positionals between options",
     {"in.fp3", "--db", "x", "out.pdf"},
     true,
     Stop::End,
     "",
     "db=x",
     "in.fp3 out.pdf"},
    {"a single dash word is positional", {"-x", "-"}, true, Stop::End, "", "", "-x -"},
    {"a double dash word is still unknown", {"in", "--"}, true, Stop::Unknown, "--", "", "in"},
    {"a table option wins over positional", {"-n", "2", "a"}, true, Stop::End, "", "n=2", "a"},
};

TEST(CommandLine, ReadsTheTableInOrder) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh Program per case keeps one row's applied list out of the next. Its handlers
        // point back at that object's own list.
        Program program;
        std::vector<std::string> collected;
        const CommandLineRead read =
            rtl::ReadCommandLine(program.options, c.arguments, c.positional ? &collected : nullptr);
        EXPECT_EQ(read.stop, c.stop);
        EXPECT_EQ(read.argument, c.argument);
        EXPECT_EQ(joined(program.applied), c.applied);
        EXPECT_EQ(joined(collected), c.collected);
        // option is set only for ByOption and MissingValue. When it is set, its name equals the
        // argument that stopped the reading.
        const bool namesOption = c.stop == Stop::ByOption || c.stop == Stop::MissingValue;
        EXPECT_EQ(read.option != nullptr, namesOption);
        if (read.option) {
            EXPECT_EQ(read.option->name, c.argument);
        }
    }
}

// The StoreValue and SetSwitch targets keep their defaults until their option appears. An empty
// value still overwrites the string default and engages the optional.
TEST(CommandLine, StoredValuesAndSwitchesKeepTheirDefaultsUntilGiven) {
    std::string db = "orvane.db";
    std::optional<std::string> dir;
    bool create = false;
    const rtl::CommandOption options[] = {{"--db", true, rtl::StoreValue(db)},
                                          {"--dir", true, rtl::StoreValue(dir)},
                                          {"--create", false, rtl::SetSwitch(create)}};
    EXPECT_EQ(rtl::ReadCommandLine(options, {}).stop, Stop::End);
    EXPECT_EQ(db, "orvane.db");
    EXPECT_FALSE(dir.has_value());
    EXPECT_FALSE(create);
    EXPECT_EQ(rtl::ReadCommandLine(options, {"--create", "--db", "", "--dir", ""}).stop, Stop::End);
    EXPECT_EQ(db, "");
    EXPECT_EQ(dir, std::optional<std::string>(""));
    EXPECT_TRUE(create);
}

TEST(CommandLine, ArgumentsLeaveOutTheProgramName) {
    // Four entries, the last one empty. The program name is dropped, and the empty string and the
    // UTF-8 bytes are kept as given.
    const char* argv[] = {"prog", "--db", "中文.db", ""};
    EXPECT_EQ(rtl::CommandArguments(4, argv), (std::vector<std::string>{"--db", "中文.db", ""}));
    EXPECT_TRUE(rtl::CommandArguments(1, argv).empty());
    // An argc of 0 with a null argv gives an empty list.
    EXPECT_TRUE(rtl::CommandArguments(0, nullptr).empty());
}

} // namespace
