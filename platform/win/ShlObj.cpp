/*
 * Resolves the application-data and profile folders from the environment, falling back to the
 * password database for the home folder. GetSpecialFolderPath does the resolution;
 * SHGetSpecialFolderPathA adds the MAX_PATH check, the optional creation and the copy into the
 * caller's buffer.
 */
#include "ShlObj.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace {

// "/home/u//" gives "/home/u"; a lone "/" is kept because size must stay above 1.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return withoutTrailingSlash(home);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // Holds the strings getpwuid_r points pw at; when it is too small the call fails and the
    // result is "".
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return withoutTrailingSlash(found->pw_dir);
    return {};
}

} // namespace

std::string GetSpecialFolderPath(int csidl) {
    switch (csidl) {
    case CSIDL_APPDATA: {
        // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base
        // directory rules say.
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
            return withoutTrailingSlash(xdg);
        std::string home = homeFolder();
        if (home.empty())
            return {};
        // A home of "/" gives "/.config", not "//.config".
        return home == "/" ? "/.config" : home + "/.config";
    }
    case CSIDL_PROFILE:
        return homeFolder();
    default:
        return {};
    }
}

BOOL SHGetSpecialFolderPathA(HWND owner, char* path, int csidl, BOOL create) {
    if (!path)
        return FALSE;
    // Cleared first, so every FALSE return leaves an empty string.
    path[0] = '\0';
    std::string folder = GetSpecialFolderPath(csidl);
    // Size must stay below MAX_PATH to leave room for the terminating zero.
    if (folder.empty() || folder.size() >= MAX_PATH)
        return FALSE;
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return FALSE;
    }
    // Copies the terminating zero as well.
    std::memcpy(path, folder.c_str(), folder.size() + 1);
    return TRUE;
}
