#pragma once

// The Qt widgets behind some controls, where Qt's own do not draw what the
// forms ask for: captions that wrap inside a button, check box or radio
// button, and check boxes and radio buttons that take a click anywhere on
// themselves. Internal to the forms library.

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

class TWrapPushButton : public QPushButton {
public:
    TWrapPushButton() = default;
    void setWordWrap(bool value) {
        m_wordWrap = value;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_wordWrap = false;
};

class TWrapCheckBox : public QCheckBox {
public:
    TWrapCheckBox() = default;
    void setWordWrap(bool value) {
        m_wordWrap = value;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    bool m_wordWrap = false;
};

class TWrapRadioButton : public QRadioButton {
public:
    TWrapRadioButton() = default;
    void setWordWrap(bool value) {
        m_wordWrap = value;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    bool m_wordWrap = false;
};
