/*
 * Plain gtest main that first sets QUORL_SOURCE_DIR when unset.
 */
#include "testsupport/TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setDefaultTestEnvironment();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
