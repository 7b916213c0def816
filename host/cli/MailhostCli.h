#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace mailhost {

class FileSystem;

// Exit codes of the mailhost command.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1, // unknown folder or EntryID, a step that failed, a failed registration
    kExitUsage = 2,  // bad command line or bad step
    kExitStore = 3,  // the store cannot be opened or read
};

// The mailhost command: arguments without the program name; output and
// errors go to out and err. Makes its own QApplication where it loads
// add-ins (run, watch) when none exists, offscreen without a display, and
// joins a COM apartment for the call. Main thread only.
int runMailhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same with the store's file-system calls going through storeFileSystem
// (not owned): how tests run the whole program over a file system that
// injects faults.
int runMailhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                FileSystem* storeFileSystem);

std::string mailhostUsage();

} // namespace mailhost
