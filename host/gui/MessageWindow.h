#pragma once

#include "host/gui/GuiTexts.h"

#include <QWidget>

#include <string>

namespace mailhost {

class MaildirStore;
class MessageView;

// A message opened in a window of its own (Enter or a double click in the
// list). It shows the message as it was when opened; Esc closes it. It
// frees itself when closed. Host thread only; the store must outlive it.
class MessageWindow : public QWidget {
    Q_OBJECT

public:
    MessageWindow(MaildirStore& store, const GuiTexts& texts, const std::string& entryId,
                  QWidget* parent = nullptr);

    MessageView* view() const { return m_view; }

private:
    MessageView* m_view;
};

} // namespace mailhost
