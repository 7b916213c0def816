#pragma once

#include <QSettings>

#include <memory>

namespace mailhost {

// Where the window keeps what it remembers between starts (size, layout,
// columns, the folder shown, the last From): an INI file
// ${XDG_CONFIG_HOME:-~/.config}/mailhost/explorer.ini. Host thread only.
std::unique_ptr<QSettings> guiSettings();

} // namespace mailhost
