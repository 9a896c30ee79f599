// Uses the C++ API and the C interface of the installed core; prints what the test compares.
#include <quorl/quorl.h>
#include <quorl/rtl/Exceptions.h>
#include <quorl/rtl/GbkText.h>
#include <quorl/uComFun.h>
#include <quorl/uDM.h>
#include <quorl/uGlobal.h>

#include <cstdio>

int main() {
    if (Quorl_Initialize() != QUORL_OK)
        return 1;
    std::printf("%s\n", rtl::GbkToUtf8(uComFun::QtyToChar(12.34)).c_str());
    std::printf("%s\n", uGlobal::Decrypt(uGlobal::Encrypt("host")).c_str());
    try {
        uComFun::Calculate("1 / 0");
    } catch (const rtl::Exception& e) {
        // The C++ API's exception texts are GBK.
        std::printf("%s\n", e.ClassName());
    }
    uDM::SetConfigFolder("/nonexistent");
    std::printf("%s %s\n", quorl_version(), QUORL_VERSION_STRING);
    return Quorl_Finalize() == QUORL_OK ? 0 : 1;
}
