#pragma once
// The command lines of the programs, read through a table of their options: each option is applied the
// moment it is read, in the order given, and reading stops at the first argument the table does not
// take, at an option whose value is missing, or where an option says so (--help). What is said about it,
// and the exit code, stay the program's own.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

struct CommandOption {
    std::string_view name;   // as typed: "--db", "-h"
    bool takesValue = false; // the next argument is its value, whatever it looks like
    // Applies the option (value empty for a switch); false stops the reading there.
    std::function<bool(const std::string& value)> apply;
};

struct CommandLineRead {
    enum class Stop {
        End,          // every argument was taken
        ByOption,     // an option's apply returned false
        Unknown,      // an argument no option names (nor, where they are taken, a positional one)
        MissingValue, // an option that takes a value came last
    };
    Stop stop = Stop::End;
    std::string argument;                  // the argument reading stopped at
    const CommandOption* option = nullptr; // the option of ByOption and MissingValue
};

// Reads `arguments` (without the program's name) against `options`. With `positional`, an argument that
// is no option and does not begin with "--" is collected there; without, it is Unknown.
CommandLineRead ReadCommandLine(std::span<const CommandOption> options,
                                const std::vector<std::string>& arguments,
                                std::vector<std::string>* positional = nullptr);

// ReadCommandLine as a program ends on it: empty when every argument was taken; the exit code an option set
// in `optionExit` when it stopped the reading (2 when it set none); otherwise 2, after "参数 X 缺少值" or
// "未知参数 X" and `usage` on standard error.
std::optional<int> ReadCommandLineOrExit(std::span<const CommandOption> options, int argc,
                                         const char* const* argv, const std::optional<int>& optionExit,
                                         const std::function<void()>& usage);

// The apply functions most options need: the value kept in `target`, or a switch that sets `target`.
// Both go on reading; `target` must outlive the table.
std::function<bool(const std::string&)> StoreValue(std::string& target);
std::function<bool(const std::string&)> StoreValue(std::optional<std::string>& target);
std::function<bool(const std::string&)> SetSwitch(bool& target);

// argv without the program's name.
std::vector<std::string> CommandArguments(int argc, const char* const* argv);

} // namespace rtl
