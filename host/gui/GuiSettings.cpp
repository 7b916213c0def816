#include "host/gui/GuiSettings.h"

#include <QDir>

namespace mailhost {

std::unique_ptr<QSettings> guiSettings() {
    // The path is worked out at each call (Qt's own user scope is fixed at
    // the first use in a process).
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return std::make_unique<QSettings>(config + QStringLiteral("/mailhost/explorer.ini"),
                                       QSettings::IniFormat);
}

} // namespace mailhost
