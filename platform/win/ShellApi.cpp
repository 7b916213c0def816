#include "ShellApi.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

HINSTANCE result(std::uintptr_t code) {
    return reinterpret_cast<HINSTANCE>(code);
}

} // namespace

HINSTANCE ShellExecuteA(HWND owner, const char* operation, const char* file, const char* parameters,
                        const char* directory, int showCommand) {
    if (operation && *operation && std::strcmp(operation, "open") != 0)
        return result(SE_ERR_NOASSOC);
    if (!file || !*file)
        return result(SE_ERR_NOASSOC);
    std::string opener = "xdg-open";
    if (const char* custom = std::getenv("MAILHOST_OPENER"); custom && *custom)
        opener = custom;

    std::string program = opener;
    std::string target = file;
    // The opener would take a name that begins with "-" for one of its
    // options; as "./-name" it is the same file and only a file.
    if (target.front() == '-')
        target = "./" + target;
    char* argv[] = {program.data(), target.data(), nullptr};
    pid_t child = 0;
    int err = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (err != 0) {
        if (err == ENOENT)
            return result(SE_ERR_FNF);
        if (err == EACCES)
            return result(SE_ERR_ACCESSDENIED);
        return result(SE_ERR_OOM);
    }
    // The opener is reaped in the background: no zombie is left, and the
    // caller never waits for it.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return result(42);
}
