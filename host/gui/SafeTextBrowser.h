#pragma once

#include <QTextBrowser>

namespace mailhost {

// A text browser for a message's HTML that loads nothing: every resource
// the HTML asks for (remote or local images, style sheets, frames, data the
// sender wants fetched to learn that the mail was read) is answered with an
// empty one, and links are not followed (hovering shows where they lead;
// the context menu can copy them). QTextBrowser runs no scripts. Host
// thread only.
class SafeTextBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit SafeTextBrowser(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;
    // How many resources were asked for and refused since the last clear.
    int refusedCount() const { return m_refused; }
    void resetRefused() { m_refused = 0; }

private:
    int m_refused = 0;
};

} // namespace mailhost
