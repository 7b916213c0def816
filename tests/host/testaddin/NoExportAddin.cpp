// A module registered as an add-in that loads but lacks the class-object
// entry point: the host must report it and go on with the other add-ins.
extern "C" __attribute__((visibility("default"))) int MailhostNoExportMarker() {
    return 1;
}
