// A small host program: creates the data module as the suite's host does (ConfigIP.ini beside this
// executable), optionally points it elsewhere, opens one dataset and prints its records.
//   QuorlHost [--url URL] [--dataset NAME] [--param NAME=VALUE] [--limit N]
#include "rtl/CommandLine.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"
#include "uDM.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string utf8(const rtl::AnsiString& gbk) {
    return rtl::GbkToUtf8(gbk);
}

struct Settings {
    std::string url, dataSet, param, paramValue;
    long limit = 20;
    bool haveParam = false;
};

std::vector<rtl::CommandOption> optionTable(Settings& s) {
    return {
        {"--url", true, rtl::StoreValue(s.url)},
        {"--dataset", true, rtl::StoreValue(s.dataSet)},
        {"--limit", true,
         [&s](const std::string& value) {
             s.limit = std::stol(value);
             return true;
         }},
        {"--param", true,
         [&s](const std::string& value) {
             const auto eq = value.find('=');
             if (eq == std::string::npos)
                 return false;
             s.param = value.substr(0, eq);
             s.paramValue = value.substr(eq + 1);
             s.haveParam = true;
             return true;
         }},
    };
}

} // namespace

int main(int argc, char** argv) {
    Settings s;
    std::vector<std::string> arguments = rtl::CommandArguments(argc, argv);
    // Every option takes a value: the arguments come in pairs, and a last one without its pair is not read.
    arguments.resize(arguments.size() / 2 * 2);
    const std::vector<rtl::CommandOption> options = optionTable(s);
    if (const rtl::CommandLineRead read = rtl::ReadCommandLine(options, arguments);
        read.stop != rtl::CommandLineRead::Stop::End) {
        std::fprintf(stderr, "未知参数 %s\n", read.argument.c_str());
        return 2;
    }
    rtl::SetErrorReportHook([](const std::exception& e) {
        const auto* rtlError = dynamic_cast<const rtl::Exception*>(&e);
        std::printf("ERROR=%s: %s\n", rtlError ? rtlError->ClassName() : "std::exception",
                    rtlError ? utf8(rtlError->Message()).c_str() : e.what());
    });
    rtl::TComponent application;
    auto* dm = new uDM::TfDM(&application);
    uDM::DM = dm;
    std::printf("URL=%s\nSERVER=%s\n", dm->ROChannel->TargetURL.c_str(),
                utf8(dm->RODataSnapConnection1->ServerName).c_str());
    if (!s.url.empty())
        dm->ROChannel->TargetURL = s.url;
    if (s.dataSet.empty())
        return 0;
    try {
        auto* ds = dynamic_cast<uDM::TClientDataSet*>(dm->FindComponent(s.dataSet));
        if (!ds) {
            std::fprintf(stderr, "没有数据集 %s\n", s.dataSet.c_str());
            return 2;
        }
        if (s.haveParam)
            ds->Params.ParamByName(s.param).Value = rtl::Variant(rtl::Utf8ToGbk(s.paramValue));
        ds->Open();
        std::printf("RECORDS=%d\n", ds->RecordCount());
        for (long n = 0; !ds->Eof() && n < s.limit; ds->Next(), ++n) {
            std::string line;
            for (int f = 0; f < ds->FieldCount(); ++f) {
                if (f)
                    line += " | ";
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
