// A module for the resource tests: its code only gives the tests an address
// inside it.
extern "C" __attribute__((visibility("default"))) int MoravelixTestModuleMarker() {
    return 42;
}
