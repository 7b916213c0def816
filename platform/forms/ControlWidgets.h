#pragma once

// The Qt widgets behind some controls, where Qt's own do not draw what the
// forms ask for: captions that wrap inside a button, check box or radio
// button; check boxes and radio buttons that take a click anywhere on
// themselves; a group box whose caption sits on its frame, so that the
// places of its controls mean what the forms designed. Internal to the
// forms library.

#include <QCheckBox>
#include <QGroupBox>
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

// The frame runs through the middle of the caption's line; the caption,
// blanks and all, is drawn over it from 8 pixels in. The whole box is the
// client area its controls are placed in.
class TFrameGroupBox : public QGroupBox {
public:
    TFrameGroupBox() = default;

protected:
    void paintEvent(QPaintEvent* event) override;
};
