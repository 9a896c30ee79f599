// A small host program: creates the data module as the suite's host does (ConfigIP.ini beside this
// executable), optionally points it elsewhere, opens one dataset and prints its records.
//   QuorlHost [--url URL] [--dataset NAME] [--param NAME=VALUE] [--limit N]
#include "GbkText.h"
#include "Hooks.h"
#include "uDM.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

std::string utf8(const rtl::AnsiString& gbk) {
    return rtl::GbkToUtf8(gbk);
}

} // namespace

// Arguments are read in name-value pairs, and a final argument with no value is ignored. An
// unknown name, or a --param without '=', exits with 2.
int main(int argc, char** argv) {
    std::string url, dataSet, param, paramValue;
    long limit = 20;
    bool haveParam = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--url")
            url = value;
        else if (arg == "--dataset")
            dataSet = value;
        else if (arg == "--limit")
            limit = std::stol(value);
        else if (arg == "--param" && value.find('=') != std::string::npos) {
            // The text is split at the first '=', so the value itself may contain '='.
            param = value.substr(0, value.find('='));
            paramValue = value.substr(value.find('=') + 1);
            haveParam = true;
        } else {
            std::fprintf(stderr, "未知参数 %s\n", arg.c_str());
            return 2;
        }
    }
    // The hook prints an ERROR= line on stdout. For an rtl::Exception it shows the class name and
    // the GBK message converted to UTF-8; otherwise it shows std::exception and what().
    rtl::SetErrorReportHook([](const std::exception& e) {
        const auto* rtlError = dynamic_cast<const rtl::Exception*>(&e);
        std::printf("ERROR=%s: %s\n", rtlError ? rtlError->ClassName() : "std::exception",
                    rtlError ? utf8(rtlError->Message()).c_str() : e.what());
    });
    rtl::TComponent application;
    auto* dm = new uDM::TfDM(&application);
    // Sets the global DM, so code that reaches the data module through uDM::DM finds this
    // instance.
    uDM::DM = dm;
    // Printed before the --url override, so these lines show what the configuration gave.
    std::printf("URL=%s\nSERVER=%s\n", dm->ROChannel->TargetURL.c_str(),
                utf8(dm->RODataSnapConnection1->ServerName).c_str());
    if (!url.empty())
        dm->ROChannel->TargetURL = url;
    if (dataSet.empty())
        return 0;
    try {
        // Null when no component has that name or when it is not a TClientDataSet.
        auto* ds = dynamic_cast<uDM::TClientDataSet*>(dm->FindComponent(dataSet));
        if (!ds) {
            std::fprintf(stderr, "没有数据集 %s\n", dataSet.c_str());
            return 2;
        }
        if (haveParam)
            ds->Params.ParamByName(param).Value = rtl::Variant(rtl::Utf8ToGbk(paramValue));
        ds->Open();
        std::printf("RECORDS=%d\n", ds->RecordCount());
        // Prints at most limit records, one line each, as name=value pairs separated by " | ". An
        // rtl::Exception from Open or the reads exits with 1.
        for (long n = 0; !ds->Eof() && n < limit; ds->Next(), ++n) {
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
