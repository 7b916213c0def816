#include "host/gui/SafeTextBrowser.h"

#include <QImage>
#include <QTextDocument>

namespace mailhost {

SafeTextBrowser::SafeTextBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

QVariant SafeTextBrowser::loadResource(int type, const QUrl& name) {
    (void)name;
    ++m_refused;
    // A value that is not null: the document takes it as loaded and does
    // not go on to read data: or local file URLs by itself.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QByteArray("");
}

} // namespace mailhost
