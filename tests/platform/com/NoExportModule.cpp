// A loadable module without the class-object entry point.
extern "C" __attribute__((visibility("default"))) int ComTestNoExportMarker() {
    return 1;
}
