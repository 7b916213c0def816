// main() of every test executable: puts the build's defaults into the
// environment (without overriding what the caller set), then runs the tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#ifndef MORAVELIX_TEST_ENV
#define MORAVELIX_TEST_ENV ""
#endif

int main(int argc, char** argv) {
    std::istringstream lines(MORAVELIX_TEST_ENV);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 0);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
