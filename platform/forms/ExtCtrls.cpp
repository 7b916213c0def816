/*
 * Registers the published properties of panels and images, and gives each control a QWidget
 * subclass that paints it from the control's fields. Each widget keeps a pointer back to its
 * control and reads the control's private state as a friend. The setters store a value and call
 * update on the widget, so the next paint shows it; nothing is cached between paints. A panel
 * paints its outer bevel, then its inner bevel inside it, then its caption in the space left. An
 * image rebuilds what it draws on each paint from its picture and its Transparent, Stretch,
 * Proportional and Center flags.
 */
#include "forms/ExtCtrls.h"

#include <QPainter>
#include <QWidget>

VCL_PUBLISHED(TCustomPanel, p) {
    // Names are listed in enum order, so each name's index is its value; both bevel properties
    // share the list.
    const auto bevels = {"bvNone", "bvLowered", "bvRaised", "bvSpace"};
    p.Enumeration("BevelOuter", bvSpace, &TCustomPanel::BevelOuter, &TCustomPanel::SetBevelOuter)
        .Names(bevels);
    p.Enumeration("BevelInner", bvSpace, &TCustomPanel::BevelInner, &TCustomPanel::SetBevelInner)
        .Names(bevels);
    p.Integer("BevelWidth", &TCustomPanel::BevelWidth, &TCustomPanel::SetBevelWidth);
    p.Enumeration("Alignment", taCenter, &TCustomPanel::Alignment, &TCustomPanel::SetAlignment)
        .Names({"taLeftJustify", "taRightJustify", "taCenter"});
}

VCL_IMPLEMENT_CLASS(TPanel)

VCL_PUBLISHED(TImage, p) {
    p.Object<TPicture>("Picture", &TImage::Picture, &TImage::SetPicture);
    p.Boolean("Stretch", &TImage::Stretch, &TImage::SetStretch);
    p.Boolean("Center", &TImage::Center, &TImage::SetCenter);
    p.Boolean("Proportional", &TImage::Proportional, &TImage::SetProportional);
    p.Boolean("Transparent", &TImage::Transparent, &TImage::SetTransparent);
}

namespace {

// One bevel: light above and left, dark below and right for a raised one,
// the other way round for a lowered one.
void DrawBevel(QPainter& painter, QRect& rect, TBevelCut cut, int width, const QPalette& palette) {
    if (cut == bvNone)
        return;
    // Each pass draws a one-pixel frame and shrinks rect by one on every side, so rect comes back
    // inside the bevel. bvSpace shrinks it without drawing. E.g. a 100x40 rect with width 2 ends
    // as 96x36 at (2, 2).
    for (int i = 0; i < width; ++i) {
        if (cut != bvSpace) {
            const QColor topLeft =
                palette.color(cut == bvRaised ? QPalette::Light : QPalette::Dark);
            const QColor bottomRight =
                palette.color(cut == bvRaised ? QPalette::Dark : QPalette::Light);
            painter.setPen(topLeft);
            // QRect's right and bottom are its last pixels, so each frame lies on the outermost
            // pixels still left.
            painter.drawLine(rect.topLeft(), rect.topRight());
            painter.drawLine(rect.topLeft(), rect.bottomLeft());
            painter.setPen(bottomRight);
            painter.drawLine(rect.bottomLeft(), rect.bottomRight());
            painter.drawLine(rect.topRight(), rect.bottomRight());
        }
        rect.adjust(1, 1, -1, -1);
    }
}

} // namespace

class TPanelWidget : public QWidget {
public:
    explicit TPanelWidget(TCustomPanel* panel) : m_panel(panel) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QRect rect = this->rect();
        // rect is passed by reference, so the inner bevel starts inside the outer one and the
        // caption is drawn in the space both leave.
        DrawBevel(painter, rect, m_panel->m_bevelOuter, m_panel->m_bevelWidth, palette());
        DrawBevel(painter, rect, m_panel->m_bevelInner, m_panel->m_bevelWidth, palette());
        const QString caption = QString::fromStdString(m_panel->Caption());
        if (caption.isEmpty())
            return;
        // Only the horizontal placement follows Alignment; the caption is always centred
        // vertically.
        const Qt::Alignment horizontal = m_panel->m_alignment == taCenter         ? Qt::AlignHCenter
                                         : m_panel->m_alignment == taRightJustify ? Qt::AlignRight
                                                                                  : Qt::AlignLeft;
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect, static_cast<int>(horizontal | Qt::AlignVCenter), caption);
    }

private:
    TCustomPanel* m_panel;
};

TCustomPanel::TCustomPanel(TComponent* AOwner) : TWinControl(AOwner) {
    auto* widget = new TPanelWidget(this);
    // The widget takes no focus, matching Focusable returning false.
    widget->setFocusPolicy(Qt::NoFocus);
    SetWidget(widget);
    // Under the forms' rule that a control's own colour ends ParentColor, clBtnFace is set first
    // and ParentColor is turned back on afterwards, so the panel still follows its parent's
    // colour.
    SetColor(clBtnFace);
    SetParentColor(true);
}

void TCustomPanel::SetBevelOuter(TBevelCut value) {
    m_bevelOuter = value;
    Widget()->update();
}

void TCustomPanel::SetBevelInner(TBevelCut value) {
    m_bevelInner = value;
    Widget()->update();
}

void TCustomPanel::SetBevelWidth(int value) {
    // A width below 1 becomes 1; e.g. 0 or -3 both draw one-pixel bevels.
    m_bevelWidth = std::max(value, 1);
    Widget()->update();
}

void TCustomPanel::SetAlignment(TAlignment value) {
    m_alignment = value;
    Widget()->update();
}

void TCustomPanel::CaptionChanged() {
    Widget()->update();
}

TPanel::TPanel(TComponent* AOwner) : TCustomPanel(AOwner) {}

class TImageWidget : public QWidget {
public:
    explicit TImageWidget(TImage* image) : m_image(image) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const TBitmap* bitmap = m_image->Picture()->Bitmap();
        // An empty picture draws nothing, leaving only the widget's background.
        if (bitmap->Empty())
            return;
        QImage picture = bitmap->Image();
        if (m_image->m_transparent) {
            // ARGB32 lets each scan line be read as QRgb values and gives the pixels an alpha
            // channel to clear. The work is done on a local image and repeated on every paint.
            picture = picture.convertToFormat(QImage::Format_ARGB32);
            // The key is the bottom-left pixel's RGB with alpha masked off; every pixel of that
            // RGB becomes 0, which is fully transparent.
            const QRgb key = picture.pixel(0, picture.height() - 1) & 0xFFFFFF;
            for (int y = 0; y < picture.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
                for (int x = 0; x < picture.width(); ++x) {
                    if ((line[x] & 0xFFFFFF) == key)
                        line[x] = 0;
                }
            }
        }
        // By default the picture is drawn at its own size at the top left. Stretch fills the
        // widget, and Proportional with Stretch keeps the aspect ratio: e.g. 200x100 in a 50x50
        // control gives 50x25. Proportional without Stretch changes nothing.
        QRect target(QPoint(0, 0), picture.size());
        if (m_image->m_stretch) {
            target = rect();
            if (m_image->m_proportional) {
                const QSize fitted = picture.size().scaled(size(), Qt::KeepAspectRatio);
                target = QRect(QPoint(0, 0), fitted);
            }
        }
        // Center moves whichever target was chosen to the widget's centre, which also centres a
        // proportional fit.
        if (m_image->m_center)
            target.moveCenter(rect().center());
        QPainter painter(this);
        // Smooth scaling applies whenever the target differs from the picture's size.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
    }

private:
    TImage* m_image;
};

TImage::TImage(TComponent* AOwner) : TControl(AOwner), m_picture(std::make_unique<TPicture>()) {
    auto* widget = new TImageWidget(this);
    widget->setFocusPolicy(Qt::NoFocus);
    SetWidget(widget);
    // Any change to the picture repaints the control; the picture belongs to the image and is
    // freed with it.
    m_picture->OnChange = [this](TObject*) { Widget()->update(); };
}

TImage::~TImage() = default;

// Each of these setters stores its flag and asks for a repaint, which reads the flag in
// paintEvent.
void TImage::SetStretch(bool value) {
    m_stretch = value;
    Widget()->update();
}

void TImage::SetCenter(bool value) {
    m_center = value;
    Widget()->update();
}

void TImage::SetProportional(bool value) {
    m_proportional = value;
    Widget()->update();
}

void TImage::SetTransparent(bool value) {
    m_transparent = value;
    Widget()->update();
}
