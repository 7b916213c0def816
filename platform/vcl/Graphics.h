#pragma once

// Colours, bitmaps, metafile pictures and the small part of a canvas that the
// add-in draws with.
//
// TBitmap holds a 32-bit image (QImage). Files and streams are read in any
// format Qt knows (BMP above all) and written as BMP. A transparent bitmap
// treats the colour of its bottom-left pixel as transparent when it is drawn
// onto another canvas.
//
// TMetafile holds a Windows metafile picture as opaque bytes; on this
// platform's clipboard it travels under the MIME type "image/x-wmf"
// (TMetafile::kMimeType). Nothing here renders it.
//
// Errors: unreadable image data raises EInvalidGraphic "Bitmap image is not
// valid"; a file that cannot be opened EFOpenError, one that cannot be
// written EFCreateError; a missing resource EResNotFound
// "Resource <name> not found". Threads: a bitmap belongs to one thread at a
// time; colours of the system (clBtnFace...) are resolved from the
// application's palette, so resolve them on the main thread.

#include "vcl/Persistent.h"
#include "win/LibLoader.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

VCL_DECLARE_EXCEPTION(EInvalidGraphic, Exception)

// 0x00BBGGRR, or a colour of the system (clSystemColor | index).
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clOlive = 0x008080;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;

constexpr TColor RGBColor(int r, int g, int b) {
    return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
// A colour of the system becomes the plain colour it stands for now: from
// the application's palette when a QGuiApplication exists, else the classic
// values (button face 0xF0F0F0).
TColor ColorToRGB(TColor color);
QRgb ColorToQRgb(TColor color);
TColor QRgbToColor(QRgb rgb);
// The names of the colours above (clBtnFace ...), for stored descriptions.
const std::vector<TIdentMapEntry>& ColorIdents();

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};
inline TRect Rect(int left, int top, int right, int bottom) {
    return TRect{left, top, right, bottom};
}

class TBitmap;

class TBrush {
public:
    TColor Color = clWhite;
};

// Drawing on a bitmap; owned by its bitmap.
class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap) : m_bitmap(bitmap) {}

    TBrush Brush;

    // Fills the rectangle (right and bottom edges excluded) with the brush.
    void FillRect(const TRect& rect);
    // Copies graphic with its top-left corner at x, y; a transparent
    // graphic leaves the pixels of its transparent colour untouched.
    void Draw(int x, int y, const TBitmap& graphic);
    TColor Pixels(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

private:
    TBitmap& m_bitmap;
};

class TBitmap : public TPersistent {
    VCL_CLASS(TBitmap, TPersistent)
public:
    TBitmap();
    ~TBitmap() override;

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    // Keeps the pixels that still fit; new ones are white.
    void SetSize(int width, int height);
    bool Empty() const { return m_image.isNull(); }

    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value) { m_transparent = value; }
    // The colour of the bottom-left pixel (clWhite for an empty bitmap).
    TColor TransparentColor() const;

    TCanvas* Canvas() { return &m_canvas; }

    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;
    void LoadFromStream(std::istream& stream);
    void SaveToStream(std::ostream& stream) const;
    void LoadFromMemory(const void* data, std::size_t size);
    // The bitmap resource `name` of module (nullptr: the main program).
    void LoadFromResourceName(HMODULE module, const std::string& name);

    // Puts the bitmap on the clipboard (TClipboard::Assign) or takes it from
    // there (EInvalidGraphic when the clipboard holds none).
    void SaveToClipboard() const;
    void LoadFromClipboard();

    const QImage& Image() const { return m_image; }
    void SetImage(const QImage& image);
    QImage& MutableImage() { return m_image; }

    // From another bitmap; other sources (the clipboard) assign themselves.
    void Assign(const TPersistent* source) override;

private:
    QImage m_image;
    bool m_transparent = false;
    TCanvas m_canvas;
};

class TMetafile : public TPersistent {
    VCL_CLASS(TMetafile, TPersistent)
public:
    static constexpr const char* kMimeType = "image/x-wmf";

    TMetafile() = default;

    const std::string& Data() const { return m_data; }
    void SetData(std::string data) { m_data = std::move(data); }
    bool Empty() const { return m_data.empty(); }
    void Clear() { m_data.clear(); }

    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

    void Assign(const TPersistent* source) override;

private:
    std::string m_data;
};
