/*
 * Screenshot checks: the window is grabbed, saved to the screenshot folder, checked for blankness
 * and for cut-off texts, then compared loosely with a reference image from the fixtures.
 * expectTextsFit measures each visible label, group box, button and tab widget against the room
 * its style gives the text, using fits for one-line or wrapped text.
 */
#include "support/Screenshot.h"

#include "support/SourceTree.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace testsupport {

namespace {

QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// The height the text needs, wrapped at width.
int wrappedHeight(const QFontMetrics& metrics, int width, const QString& text) {
    // A 100000-pixel-tall rectangle leaves the height unbounded; the width is at least 1 so that
    // wrapping never divides a zero-width line.
    return metrics
        .boundingRect(QRect(0, 0, std::max(width, 1), 100000),
                      Qt::TextWordWrap | Qt::TextShowMnemonic, text)
        .height();
}

// Whether the text fits width (on one line) or, wrapped, width x height.
bool fits(const QFontMetrics& metrics, const QString& text, int width, int height, bool wrap) {
    QString shown = text;
    // The mnemonic '&' is not drawn, so it is removed before measuring one line; the wrapped
    // measurement leaves it to TextShowMnemonic.
    shown.remove(QLatin1Char('&'));
    if (!wrap)
        return metrics.horizontalAdvance(shown) <= width;
    return wrappedHeight(metrics, width, text) <= height;
}

// Example: with a font height of 16, a widget taller than 28 pixels counts as wrapping.
bool isWrapping(const QWidget* w) {
    // The forms' check boxes, radio buttons and buttons wrap when they
    // show more than one line's height.
    return w->height() > w->fontMetrics().height() + 12;
}

// Both images must have the same size, as checked in checkScreenshot. A pixel counts as different
// when any channel differs by more than 64 of 255.
int differingPixels(const QImage& a, const QImage& b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 64 || std::abs(qGreen(p) - qGreen(q)) > 64 ||
                std::abs(qBlue(p) - qBlue(q)) > 64)
                ++differing;
        }
    }
    return differing;
}

// Only every second pixel in each direction is sampled, a quarter of the image.
int distinctColours(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

} // namespace

bool screenshotsWanted() {
    const char* dir = std::getenv("MORAVELIX_SCREENSHOT_DIR");
    return dir && *dir;
}

void expectTextsFit(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window))
            continue;
        const QFontMetrics metrics = w->fontMetrics();
        const QString name = nameOf(w);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty())
                continue;
            const QRect r = label->contentsRect();
            EXPECT_TRUE(fits(metrics, label->text(), r.width(), r.height(), label->wordWrap()))
                << name.toStdString() << ": \"" << label->text().toStdString() << "\" in "
                << r.width() << "x" << r.height();
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            QFontMetrics title(box->font());
            EXPECT_LE(title.horizontalAdvance(box->title()) + 16, box->width())
                << name.toStdString() << ": \"" << box->title().toStdString() << "\"";
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Tab bar buttons are skipped; their tabs are checked through the QTabWidget branch.
            if (button->text().isEmpty() || qobject_cast<QTabBar*>(w->parentWidget()))
                continue;
            int room = button->width();
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
                QStyleOptionButton option;
                option.initFrom(button);
                const auto element = qobject_cast<QCheckBox*>(w) ? QStyle::SE_CheckBoxContents
                                                                 : QStyle::SE_RadioButtonContents;
                // For check boxes and radio buttons, the room is the style's contents area, which
                // leaves out the indicator.
                room = w->style()->subElementRect(element, &option, w).width();
            } else if (qobject_cast<QPushButton*>(w)) {
                // Push buttons lose their style margin on both sides.
                room -= 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
            }
            EXPECT_TRUE(fits(metrics, button->text(), room, button->height(), isWrapping(w)))
                << name.toStdString() << ": \"" << button->text().toStdString() << "\" in " << room
                << "x" << button->height();
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            const QTabBar* bar = tabs->tabBar();
            int width = 0;
            for (int i = 0; i < bar->count(); ++i)
                width += bar->tabRect(i).width();
            EXPECT_LE(width, tabs->width()) << name.toStdString() << ": the tabs do not fit";
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i);
                EXPECT_LE(bar->fontMetrics().horizontalAdvance(bar->tabText(i)), tab.width())
                    << name.toStdString() << ": tab \"" << bar->tabText(i).toStdString() << "\"";
            }
        }
    }
}

void checkScreenshot(QWidget* window, const std::string& name) {
    ASSERT_TRUE(screenshotsWanted());
    const std::filesystem::path dir = std::getenv("MORAVELIX_SCREENSHOT_DIR");
    std::filesystem::create_directories(dir);
    // Both images are converted to RGB32 so the pixel comparison sees the same format.
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const std::filesystem::path file = dir / (name + ".png");
    // The picture is saved before any comparison, so a failing or missing reference still leaves a
    // file that can be copied in as the reference.
    ASSERT_TRUE(shot.save(QString::fromStdString(file.string()))) << file;
    EXPECT_GT(distinctColours(shot), 8) << name << " looks blank";
    expectTextsFit(window);

    const std::filesystem::path reference = fixturePath("screenshots/" + name + ".png");
    QImage expected;
    ASSERT_TRUE(expected.load(QString::fromStdString(reference.string())))
        << "no reference " << reference << " (look at " << file << " and copy it there)";
    expected = expected.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), expected.size()) << name;
    const int differing = differingPixels(shot, expected);
    // Under 5 percent of pixels may differ: for 400x300, that is fewer than 6000.
    EXPECT_LT(differing, shot.width() * shot.height() / 20)
        << name << ": " << differing << " pixels differ from the reference " << reference;
}

} // namespace testsupport
