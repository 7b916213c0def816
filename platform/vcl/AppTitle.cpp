#include "vcl/AppTitle.h"

#include <QString>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

const std::string& startTitle() {
    static const std::string title = ApplicationTitleFromPath(ExecutablePath());
    return title;
}

// Taken while the platform library is loaded, that is, at the program's
// start (or when a module that brings the library in is loaded).
[[maybe_unused]] const bool kTitleTaken = !startTitle().empty();

} // namespace

std::string ApplicationTitleFromPath(const std::string& exePath) {
    std::string name = exePath;
    std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    std::size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    if (name.empty())
        return name;
    // The first character stays as it is, even when it is a lower-case
    // letter; only the rest is lowered (any script, not only ASCII).
    std::size_t first = 1;
    while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80)
        ++first;
    return name.substr(0, first) +
           QString::fromUtf8(name.data() + first, static_cast<qsizetype>(name.size() - first))
               .toLower()
               .toStdString();
}

std::string ExecutablePath() {
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error)
        return std::string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    return path;
}

std::string ApplicationTitle() {
    return startTitle();
}
