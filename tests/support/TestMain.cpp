// The main of every GoogleTest program: times are UTC so that expected texts
// are fixed, and the CRC-32 library is loaded as the station loads it.
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

#include "records/Crc32Dll.h"

int main(int argc, char** argv)
{
    setenv("TZ", "UTC", 1);
    tzset();
    testing::InitGoogleTest(&argc, argv);
    if (!CCrc32Dll::Instance().Load()) {
        fprintf(stderr, "the CRC-32 library is missing beside the test program\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
