// A module that links the add-in's utilities, placed in a folder of its own,
// so that tests can ask for the module path from code outside the program.
#include "util/VekUtils.h"

#include <string>

extern "C" __attribute__((visibility("default"))) const char* MoravelixTestModulePath() {
    static std::string path;
    path = GetModulePath();
    return path.c_str();
}
