#include "forms/WinUser.h"

#include "win/Resources.h"

#include <QImage>
#include <QPixmap>

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

struct LoadedCursor {
    QCursor cursor;
};

// Cursors live as long as the process, as shared cursors do.
std::map<std::pair<HMODULE, std::string>, std::unique_ptr<LoadedCursor>>& Cursors() {
    static auto* cursors =
        new std::map<std::pair<HMODULE, std::string>, std::unique_ptr<LoadedCursor>>;
    return *cursors;
}

WORD ReadWord(const unsigned char* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// A .cur file: a directory of images (type 2) whose entries carry the hot
// spot; the image itself Qt reads as an icon file.
bool ReadCursorFile(const unsigned char* data, std::size_t size, QCursor* cursor) {
    if (size < 6 + 16 || ReadWord(data) != 0 || ReadWord(data + 2) != 2 || ReadWord(data + 4) == 0)
        return false;
    const int hotX = ReadWord(data + 6 + 4);
    const int hotY = ReadWord(data + 6 + 6);
    // Qt's icon reader takes the file as an icon when the type says so; the
    // image data are the same.
    std::string icon(reinterpret_cast<const char*>(data), size);
    icon[2] = 1;
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(icon.data()),
                            static_cast<int>(icon.size()), "ICO"))
        return false;
    *cursor = QCursor(QPixmap::fromImage(image), hotX, hotY);
    return true;
}

} // namespace

HCURSOR LoadCursorA(HMODULE module, const char* name) {
    if (!name)
        return nullptr;
    // Names compare without regard to case, as resource names do.
    std::string key = IS_INTRESOURCE(name)
                          ? "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name))
                          : std::string(name);
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto& cursors = Cursors();
    const auto found = cursors.find({module, key});
    if (found != cursors.end())
        return reinterpret_cast<HCURSOR>(found->second.get());
    HRSRC resource = FindResourceA(module, name, RT_CURSOR);
    if (!resource)
        return nullptr;
    const auto* data =
        static_cast<const unsigned char*>(LockResource(LoadResource(module, resource)));
    auto loaded = std::make_unique<LoadedCursor>();
    if (!data || !ReadCursorFile(data, SizeofResource(module, resource), &loaded->cursor))
        return nullptr;
    HCURSOR handle = reinterpret_cast<HCURSOR>(loaded.get());
    cursors.emplace(std::make_pair(module, key), std::move(loaded));
    return handle;
}

QCursor CursorFromHandle(HCURSOR cursor) {
    if (!cursor)
        return QCursor(Qt::ArrowCursor);
    return reinterpret_cast<LoadedCursor*>(cursor)->cursor;
}

BOOL GetCursorPos(POINT* point) {
    if (!point)
        return FALSE;
    const QPoint pos = QCursor::pos();
    point->x = pos.x();
    point->y = pos.y();
    return TRUE;
}
