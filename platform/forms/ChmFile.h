#pragma once

// ChmFile: reads a compiled HTML help file (.chm): its files, the topic of
// a context number (the help project's map and aliases) and the text
// popups of a popup topics file (".topic <number>" lines, each followed by
// its text).
//
// A context number resolves to the file the compiled help names for it.
// Some help compilers store the alias as the topic's path on the machine
// that compiled the help; such a path resolves to the file of the help
// whose path it ends with. Not thread-safe: one thread per object.

#include <memory>
#include <string>
#include <vector>

struct chmFile;

class ChmFile {
public:
    ChmFile();
    ~ChmFile();
    ChmFile(const ChmFile&) = delete;
    ChmFile& operator=(const ChmFile&) = delete;

    [[nodiscard]] bool open(const std::string& path, std::string* error);
    bool isOpen() const { return m_file != nullptr; }

    // The paths of the files in the help, each beginning with "/".
    std::vector<std::string> files() const;
    bool contains(const std::string& path) const;
    // A file's content; false when the help has no such file.
    [[nodiscard]] bool read(const std::string& path, std::string* content) const;

    // The file of the topic mapped to the context number; false when the
    // help maps no topic to it or the topic is missing.
    [[nodiscard]] bool topicForContext(unsigned context, std::string* path) const;
    // Every context number the help maps, in the help's order.
    std::vector<unsigned> contexts() const;
    // The topic shown when the help opens.
    std::string defaultTopic() const;

    // The text of one popup in a popup topics file of the help ("" when it
    // has none for the number).
    std::string popupText(const std::string& popupFile, unsigned context) const;

private:
    std::string resolveAlias(const std::string& alias) const;

    chmFile* m_file = nullptr;
};
