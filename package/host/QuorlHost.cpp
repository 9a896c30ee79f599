// A small host program: creates the data module as the suite's host does (ConfigIP.ini beside this
// executable), optionally points it elsewhere, opens one dataset and prints its records.
//   QuorlHost [--url URL] [--dataset NAME] [--param NAME=VALUE] [--limit N] [--help]
#include "rtl/CommandLine.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"
#include "uDM.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Texts from the library are GBK; this turns them into UTF-8 for the console.
std::string utf8(const rtl::AnsiString& gbk) {
    return rtl::GbkToUtf8(gbk);
}

void usage(std::FILE* to) {
    std::fprintf(to, "用法：QuorlHost [--url URL] [--dataset NAME] [--param NAME=VALUE] [--limit N]\n"
                     "  按宿主程序的方式创建数据模块（读取本程序旁的 ConfigIP.ini），打印它使用的地址\n"
                     "  （URL=）和服务器名称（SERVER=），再打开一个数据集并打印其记录。\n"
                     "  --url      改用这个地址，例如 http://127.0.0.1:8088/ENT/AppSvr.dll/Bin\n"
                     "  --dataset  要打开的数据集，例如 ClientDataSet1、cdsGetRoleRights\n"
                     "  --param    设置数据集的一个参数，例如 ROLE_KEY=1\n"
                     "  --limit    最多打印的记录数（默认 20）\n"
                     "  --help, -h 显示本说明\n");
}

// Filled by the option handlers; an exitCode that is set makes the program stop with that code.
struct Settings {
    std::string url, dataSet, param, paramValue;
    long limit = 20;
    bool haveParam = false;
    std::optional<int> exitCode; // set by an option that ends the program at once
};

// The handlers capture s by reference, so the table must not outlive the Settings it was built
// from; a handler that refuses returns false and leaves an exit code in s.
std::vector<rtl::CommandOption> optionTable(Settings& s) {
    auto help = [&s](const std::string&) {
        usage(stdout);
        s.exitCode = 0;
        return false;
    };
    return {
        {"--url", true, rtl::StoreValue(s.url)},
        {"--dataset", true, rtl::StoreValue(s.dataSet)},
        {"--limit", true,
         [&s](const std::string& value) {
             // The value must be digits only, at most nine of them, so std::stol cannot throw or
             // overflow: "999999999" is the largest limit, while "-1" or "1e3" is refused with
             // exit code 2.
             if (value.empty() || value.size() > 9 ||
                 value.find_first_not_of("0123456789") != std::string::npos) {
                 std::fprintf(stderr, "--limit 应为非负整数，而不是 %s\n", value.c_str());
                 s.exitCode = 2;
                 return false;
             }
             s.limit = std::stol(value);
             return true;
         }},
        {"--param", true,
         [&s](const std::string& value) {
             const auto eq = value.find('=');
             // An empty name is refused, but an empty value is allowed: "KEY=" gives the parameter
             // KEY the value "".
             if (eq == std::string::npos || eq == 0) {
                 std::fprintf(stderr, "--param 应为 参数名=值，而不是 %s\n", value.c_str());
                 s.exitCode = 2;
                 return false;
             }
             // Only the first '=' splits, so "A=B=C" sets A to "B=C"; a later --param replaces an
             // earlier one.
             s.param = value.substr(0, eq);
             s.paramValue = value.substr(eq + 1);
             s.haveParam = true;
             return true;
         }},
        {"--help", false, help},
        {"-h", false, help},
    };
}

// The exit code when the command line already decides it (help, a wrong argument); empty to go on.
std::optional<int> readArguments(int argc, char** argv, Settings& s) {
    const std::vector<rtl::CommandOption> options = optionTable(s);
    return rtl::ReadCommandLineOrExit(options, argc, argv, s.exitCode, [] { usage(stderr); });
}

} // namespace

int main(int argc, char** argv) {
    Settings s;
    if (std::optional<int> exitCode = readArguments(argc, argv, s))
        return *exitCode;
    // Errors reported through the hook go to stdout as an ERROR= line, with the rtl class and its
    // GBK message turned into UTF-8, or else the std::exception text.
    rtl::SetErrorReportHook([](const std::exception& e) {
        const auto* rtlError = dynamic_cast<const rtl::Exception*>(&e);
        std::printf("ERROR=%s: %s\n", rtlError ? rtlError->ClassName() : "std::exception",
                    rtlError ? utf8(rtlError->Message()).c_str() : e.what());
    });
    rtl::TComponent application;
    auto* dm = new uDM::TfDM(&application);
    // The unit's global DM points at this module too, for code that reaches the module through DM.
    uDM::DM = dm;
    if (!s.url.empty())
        dm->ROChannel->TargetURL = s.url;
    // The address the calls go to: --url's when given.
    std::printf("URL=%s\nSERVER=%s\n", dm->ROChannel->TargetURL.c_str(),
                utf8(dm->RODataSnapConnection1->ServerName).c_str());
    // Without --dataset, only the address and the server name are printed.
    if (s.dataSet.empty())
        return 0;
    try {
        // A component of another class also gives null here and is reported as a missing dataset,
        // exit code 2.
        auto* ds = dynamic_cast<uDM::TClientDataSet*>(dm->FindComponent(s.dataSet));
        if (!ds) {
            std::fprintf(stderr, "没有数据集 %s\n", s.dataSet.c_str());
            return 2;
        }
        if (s.haveParam)
            ds->Params.ParamByName(s.param).Value = rtl::Variant(rtl::Utf8ToGbk(s.paramValue));
        ds->Open();
        std::printf("RECORDS=%d\n", ds->RecordCount());
        // Prints at most limit records from the position after Open; with --limit 0 only the
        // RECORDS= line appears.
        for (long n = 0; !ds->Eof() && n < s.limit; ds->Next(), ++n) {
            std::string line;
            for (int f = 0; f < ds->FieldCount(); ++f) {
                if (f)
                    line += " | ";
                // Each record is one line of NAME=value pairs joined by " | "; only the values are
                // converted from GBK.
                line += ds->Fields(f).FieldName() + "=" + utf8(ds->Fields(f).AsString());
            }
            std::printf("%s\n", line.c_str());
        }
        return 0;
    } catch (const rtl::Exception& e) {
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), utf8(e.Message()).c_str());
        return 1;
    }
}
