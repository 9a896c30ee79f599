// Feeds arbitrary bytes through the JSON string writer and checks that the output is one well-formed
// JSON string whose decoding gives the input back.
#include "json/JsonWriter.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string decode(const std::string& s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        std::abort();
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '"' || c == '/')
            std::abort(); // must have been escaped
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const char e = s.at(++i);
        switch (e) {
        case '"':
        case '/':
        case '\\':
            out.push_back(e);
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'u': {
            const std::string hex = s.substr(i + 1, 4);
            if (hex.size() != 4 || hex.substr(0, 2) != "00")
                std::abort();
            for (char h : hex)
                if (!((h >= '0' && h <= '9') || (h >= 'A' && h <= 'F')))
                    std::abort();
            out.push_back(static_cast<char>(std::strtol(hex.c_str(), nullptr, 16)));
            i += 4;
            break;
        }
        default:
            std::abort();
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    std::string out;
    json::AppendJsonString(out, in);
    if (decode(out) != in)
        std::abort();
    // The GBK path must never throw, whatever the bytes.
    json::JsonObject o;
    o.AddString(in, in);
    (void)json::WriteCompact(o);
    return 0;
}
