#include "uComFun.h"

namespace uComFun {
} // namespace uComFun
