/*
 * Writes the text to stderr as one line ending in a newline, looping over partial writes and
 * stopping silently on an error.
 */
#include "DebugApi.h"

#include <string>
#include <unistd.h>

void OutputDebugStringA(const char* text) {
    std::string line = text ? text : "";
    if (line.empty() || line.back() != '\n')
        line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}
