#include "host/gui/GuiSettings.h"

namespace mailhost {

std::unique_ptr<QSettings> guiSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("mailhost"), QStringLiteral("explorer"));
}

} // namespace mailhost
