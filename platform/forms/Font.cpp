#include "forms/Font.h"

#include <QStringList>

#include <cmath>
#include <cstdlib>

VCL_PUBLISHED(TFont, p) {
    p.Integer("Color", &TFont::Color, &TFont::SetColor).Idents(ColorIdents());
    p.Integer("Height", &TFont::Height, &TFont::SetHeight);
    p.String("Name", &TFont::Name, &TFont::SetName);
    p.Integer("Size", &TFont::Size, &TFont::SetSize).Stored(false);
    p.Set<TFontStyles>("Style", &TFont::Style, &TFont::SetStyle)
        .Names({"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
}

namespace {

// The forms' pixels per inch: sizes in points turn into pixel heights as
// they were designed.
constexpr int kDesignPixelsPerInch = 96;

// Fonts of the forms' home platform and the metric-compatible fonts that
// stand in for them here; the first one the system has is used.
QStringList FamiliesFor(const std::string& name) {
    const QString family = QString::fromStdString(name);
    if (family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0 ||
        family.compare(QLatin1String("Microsoft Sans Serif"), Qt::CaseInsensitive) == 0 ||
        family.compare(QLatin1String("Tahoma"), Qt::CaseInsensitive) == 0)
        return {family, QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        return {family, QStringLiteral("Liberation Sans")};
    if (family.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
        return {family, QStringLiteral("Liberation Serif")};
    if (family.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0)
        return {family, QStringLiteral("Liberation Mono")};
    return {family};
}

} // namespace

TFont::TFont() = default;

void TFont::SetName(const std::string& value) {
    if (value == m_name)
        return;
    m_name = value;
    Changed();
}

void TFont::SetHeight(int value) {
    if (value == m_height)
        return;
    m_height = value;
    Changed();
}

int TFont::Size() const {
    // Height -11 at 96 pixels per inch is 8 points.
    return static_cast<int>(
        std::lround(-m_height * 72.0 / static_cast<double>(kDesignPixelsPerInch)));
}

void TFont::SetSize(int value) {
    SetHeight(-static_cast<int>(std::lround(value * kDesignPixelsPerInch / 72.0)));
}

void TFont::SetStyle(TFontStyles value) {
    if (value == m_style)
        return;
    m_style = value;
    Changed();
}

void TFont::SetColor(TColor value) {
    if (value == m_color)
        return;
    m_color = value;
    Changed();
}

void TFont::Assign(const TPersistent* source) {
    if (const auto* font = dynamic_cast<const TFont*>(source)) {
        if (font == this)
            return;
        const bool same = m_name == font->m_name && m_height == font->m_height &&
                          m_style == font->m_style && m_color == font->m_color;
        m_name = font->m_name;
        m_height = font->m_height;
        m_style = font->m_style;
        m_color = font->m_color;
        if (!same)
            Changed();
        return;
    }
    TPersistent::Assign(source);
}

QFont TFont::ToQFont() const {
    QFont font;
    font.setFamilies(FamiliesFor(m_name));
    // A cell height (positive) holds the internal leading too, about a
    // fifth of it.
    const int pixels = m_height < 0 ? -m_height : std::max(1, m_height * 4 / 5);
    font.setPixelSize(std::max(pixels, 1));
    font.setBold((m_style & FontStyle(fsBold)) != 0);
    font.setItalic((m_style & FontStyle(fsItalic)) != 0);
    font.setUnderline((m_style & FontStyle(fsUnderline)) != 0);
    font.setStrikeOut((m_style & FontStyle(fsStrikeOut)) != 0);
    // Whole pixels, as the forms were measured.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

void TFont::Changed() {
    if (OnChange)
        OnChange(this);
}
