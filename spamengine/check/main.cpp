/*
 * Runs the engine checker on the real standard output and error streams and returns its exit code.
 */
#include "spamengine/check/EngineCheck.h"

#include <iostream>

int main(int argc, char** argv) {
    return spamengine::runEngineCheck(argc, argv, std::cout, std::cerr);
}
