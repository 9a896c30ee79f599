/*
 * Reads argument lists against a table of options, applying each option as soon as it and its
 * value are read, and turns the result into an exit code and messages for programs.
 */
#include "rtl/CommandLine.h"

#include <cstdio>

namespace rtl {

CommandLineRead ReadCommandLine(std::span<const CommandOption> options,
                                const std::vector<std::string>& arguments,
                                std::vector<std::string>* positional) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const CommandOption* option = nullptr;
        // Names match exactly, case included, and the first entry of that name wins.
        for (const CommandOption& o : options)
            if (argument == o.name) {
                option = &o;
                break;
            }
        if (!option) {
            // A single-dash argument that names no option can still be positional; one beginning
            // with "--" cannot.
            if (!positional || argument.starts_with("--"))
                return {CommandLineRead::Stop::Unknown, argument, nullptr};
            positional->push_back(argument);
            continue;
        }
        std::string value;
        if (option->takesValue) {
            if (i + 1 >= arguments.size())
                return {CommandLineRead::Stop::MissingValue, argument, option};
            // The next argument is taken as the value even when it looks like an option: "--db
            // --help" stores "--help".
            value = arguments[++i];
        }
        if (!option->apply(value))
            return {CommandLineRead::Stop::ByOption, argument, option};
    }
    return {};
}

std::optional<int> ReadCommandLineOrExit(std::span<const CommandOption> options, int argc,
                                         const char* const* argv, const std::optional<int>& optionExit,
                                         const std::function<void()>& usage) {
    // No positional list is passed, so any argument naming no option stops the reading as Unknown.
    const CommandLineRead read = ReadCommandLine(options, CommandArguments(argc, argv));
    switch (read.stop) {
    case CommandLineRead::Stop::End:
        return std::nullopt;
    case CommandLineRead::Stop::ByOption:
        // optionExit is read only now, so an option's apply may have set it during the reading.
        return optionExit.value_or(2);
    case CommandLineRead::Stop::MissingValue:
        std::fprintf(stderr, "参数 %s 缺少值\n", read.argument.c_str());
        break;
    case CommandLineRead::Stop::Unknown:
        std::fprintf(stderr, "未知参数 %s\n", read.argument.c_str());
        break;
    }
    usage();
    return 2;
}

std::function<bool(const std::string&)> StoreValue(std::string& target) {
    return [&target](const std::string& value) {
        target = value;
        return true;
    };
}

std::function<bool(const std::string&)> StoreValue(std::optional<std::string>& target) {
    return [&target](const std::string& value) {
        target = value;
        return true;
    };
}

std::function<bool(const std::string&)> SetSwitch(bool& target) {
    // The assignment yields true, so a switch never stops the reading.
    return [&target](const std::string&) { return target = true; };
}

std::vector<std::string> CommandArguments(int argc, const char* const* argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

} // namespace rtl
