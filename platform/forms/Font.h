#pragma once

// TFont: the font of a control (name, height, style, colour).
//
// Height is in pixels: negative for the character height without internal
// leading (as forms store it), positive for the cell height. Size is in
// points at the forms' 96 pixels per inch (Size 8 = Height -11). The font
// names the forms ask for ("MS Sans Serif", Arial) are looked up with
// metric-compatible stand-ins of the system (Liberation Sans), so layouts
// keep their designed widths. OnChange follows every change. One thread:
// the main thread.

#include "vcl/Graphics.h"

#include <QFont>

#include <string>

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
// A set of TFontStyle, bit n for value n.
using TFontStyles = unsigned;
constexpr TFontStyles FontStyle(TFontStyle style) {
    return 1u << style;
}

class TFont : public TPersistent {
    VCL_CLASS(TFont, TPersistent)
public:
    // "MS Sans Serif", 8 points, the window text colour, no style.
    TFont();

    const std::string& Name() const { return m_name; }
    void SetName(const std::string& value);
    int Height() const { return m_height; }
    void SetHeight(int value);
    int Size() const;
    void SetSize(int value);
    TFontStyles Style() const { return m_style; }
    void SetStyle(TFontStyles value);
    TColor Color() const { return m_color; }
    void SetColor(TColor value);

    void Assign(const TPersistent* source) override;

    // The Qt font it stands for (pixel size from Height).
    QFont ToQFont() const;

    TNotifyEvent OnChange;

private:
    void Changed();

    std::string m_name = "MS Sans Serif";
    int m_height = -11;
    TFontStyles m_style = 0;
    TColor m_color = clWindowText;
};
