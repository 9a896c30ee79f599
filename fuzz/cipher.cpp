// Enciphered settings come from files anyone can edit: deciphering any text must either succeed or
// raise the integer conversion error, and what succeeds must encipher back to where it came from.
#include "uGlobal.h"

#include "rtl/Exceptions.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    try {
        const std::string plain = uGlobal::Decrypt(input);
        check(plain.size() == size / 2);
        check(uGlobal::Encrypt(plain) == upper(input.substr(0, 2 * (size / 2))));
    } catch (const rtl::EConvertError& e) {
        const std::string& message = e.Message();
        const std::string tail = "' is not a valid integer value";
        check(message.size() == 1 + 3 + tail.size() && message.compare(0, 2, "'$") == 0 &&
              message.compare(4, std::string::npos, tail) == 0);
    }

    const uint16_t key = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
    const std::string plain = uGlobal::DecryptA(input, key);
    check(plain.size() == size / 2);
    check(uGlobal::DecryptA(uGlobal::EncryptA(plain, key), key) == plain);
    check(uGlobal::DecryptA(uGlobal::EncryptA(input, key), key) == input);
    return 0;
}
