/*
 * Paints the wrapping button, check box and radio button, and the framed group box. Each wrapping
 * widget falls back to Qt's own painting while word wrap is off. Otherwise the style draws the
 * bevel or mark with the text cleared, and the caption is then drawn with word wrap into the
 * style's contents rectangle. Check boxes and radio buttons share PaintWrapped, which also draws
 * the focus frame around the text as laid out.
 */
#include "forms/ControlWidgets.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <qdrawutil.h>

namespace {

// A check box or radio button with its caption wrapped beside the mark.
void PaintWrapped(QAbstractButton* button, QStyleOptionButton option, QStyle::PrimitiveElement mark,
                  QStyle::SubElement markRect, QStyle::SubElement contentsRect) {
    QStylePainter painter(button);
    const QString text = option.text;
    // The text is cleared so the style draws only the mark, never a single-line caption under the
    // wrapped one; option is a by-value copy, so the caller's stays whole.
    option.text.clear();
    QStyleOptionButton markOption = option;
    markOption.rect = button->style()->subElementRect(markRect, &option, button);
    painter.drawPrimitive(mark, markOption);
    QRect textRect = button->style()->subElementRect(contentsRect, &option, button);
    // The text rectangle spans the whole height of the button, so wrapped lines centre vertically
    // on the control rather than on the contents band.
    textRect.setTop(0);
    textRect.setBottom(button->height() - 1);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    button->style()->drawItemText(&painter, textRect, flags, button->palette(), button->isEnabled(),
                                  text, QPalette::WindowText);
    if (button->hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(button);
        // The focus frame is measured with the same flags as the drawn text, so it fits the
        // wrapped lines, widened by one pixel on each side.
        focus.rect = button->style()->itemTextRect(button->fontMetrics(), textRect, flags,
                                                   button->isEnabled(), text);
        focus.rect.adjust(-1, 0, 1, 0);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace

void TWrapPushButton::paintEvent(QPaintEvent* event) {
    if (!m_wordWrap) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString text = option.text;
    // Cleared so CE_PushButton draws the bevel without its own single-line caption.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect textRect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    style()->drawItemText(&painter, textRect,
                          Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, palette(),
                          isEnabled(), text, QPalette::ButtonText);
}

void TWrapCheckBox::paintEvent(QPaintEvent* event) {
    if (!m_wordWrap) {
        QCheckBox::paintEvent(event);
        return;
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    PaintWrapped(this, option, QStyle::PE_IndicatorCheckBox, QStyle::SE_CheckBoxIndicator,
                 QStyle::SE_CheckBoxContents);
}

void TWrapRadioButton::paintEvent(QPaintEvent* event) {
    if (!m_wordWrap) {
        QRadioButton::paintEvent(event);
        return;
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    PaintWrapped(this, option, QStyle::PE_IndicatorRadioButton, QStyle::SE_RadioButtonIndicator,
                 QStyle::SE_RadioButtonContents);
}

void TFrameGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // The frame's top edge sits half a text line down, through the middle of the caption.
    const int top = metrics.height() / 2;
    // An etched line, as the forms' group boxes have.
    qDrawShadeRect(&painter, rect().adjusted(0, top, 0, 0), palette(), true, 1, 0);
    const QString text = title();
    if (text.isEmpty())
        return;
    // The fill uses the text's exact advance, so the frame line is blanked just behind the
    // caption.
    const QRect titleRect(8, 0, metrics.horizontalAdvance(text), metrics.height());
    painter.fillRect(titleRect, palette().color(backgroundRole()));
    style()->drawItemText(&painter, titleRect,
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), text, QPalette::WindowText);
}
