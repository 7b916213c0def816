/*
 * Converts colours between the 0x00BBGGRR TColor form, system colour indices and Qt's QRgb, and
 * implements bitmap, canvas and metafile operations on top of a QImage and a byte string. TCanvas
 * reaches into its owning TBitmap's image through MutableImage, so every drawing call changes that
 * bitmap directly. Bitmaps are loaded from files, streams, resources or memory, and all of these
 * paths end in LoadFromMemory. They are saved as BMP through an in-memory buffer. File reading and
 * writing go through two local helpers that raise the library's file exceptions.
 */
#include "vcl/Graphics.h"

#include "vcl/Clipbrd.h"
#include "win/Resources.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

VCL_IMPLEMENT_CLASS(TBitmap)
VCL_IMPLEMENT_CLASS(TMetafile)

namespace {

// Alpha byte of a QRgb; ORing it into every pixel the canvas writes keeps drawn pixels fully
// opaque, whatever alpha the source carried.
constexpr QRgb kOpaque = 0xFF000000u;

// Reads the file as raw bytes; on an open failure the message adds the C library's text for errno.
std::string ReadWholeFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& fileName, const char* data, std::size_t size) {
    // Truncates any existing file, so a failure after this point can leave it empty or partial.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out)
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    out.write(data, static_cast<std::streamsize>(size));
    // Flushes before the final check so that a buffered write error is raised here rather than
    // lost when the stream is destroyed.
    out.flush();
    if (!out)
        throw EWriteError("Cannot write file \"" + fileName + "\"");
}

} // namespace

TColor ColorToRGB(TColor color) {
    // Only a value whose whole high byte is 0xFF counts as a system colour; any other value keeps
    // just its low three bytes, e.g. 0x120000FF becomes 0x0000FF.
    if ((color & clSystemColor) != clSystemColor)
        return color & 0xFFFFFF;
    struct SystemColor {
        int index;
        QPalette::ColorRole role;
        TColor classic;
    };
    // Colours the palette has no role for keep their value of the classic
    // scheme (NoRole): grey inactive captions, a navy active one.
    static const SystemColor table[] = {
        {15, QPalette::Button, RGBColor(0xF0, 0xF0, 0xF0)},
        {5, QPalette::Base, clWhite},
        {8, QPalette::Text, clBlack},
        {18, QPalette::ButtonText, clBlack},
        {2, QPalette::NoRole, RGBColor(0x00, 0x00, 0x80)},
        {3, QPalette::NoRole, RGBColor(0x80, 0x80, 0x80)},
        {13, QPalette::Highlight, RGBColor(0x33, 0x99, 0xFF)},
        {14, QPalette::HighlightedText, clWhite},
        {16, QPalette::Dark, RGBColor(0xA0, 0xA0, 0xA0)},
        {17, QPalette::PlaceholderText, RGBColor(0x6D, 0x6D, 0x6D)},
        {19, QPalette::NoRole, RGBColor(0xC0, 0xC0, 0xC0)},
        {20, QPalette::Light, clWhite},
        {21, QPalette::Shadow, RGBColor(0x69, 0x69, 0x69)},
        {22, QPalette::Midlight, RGBColor(0xE3, 0xE3, 0xE3)},
        {23, QPalette::ToolTipText, clBlack},
        {24, QPalette::ToolTipBase, RGBColor(0xFF, 0xFF, 0xE1)},
        {26, QPalette::Link, RGBColor(0x00, 0x66, 0xCC)},
    };
    // The low byte selects the entry: clBtnFace (0xFF00000F) gives 15, which maps to
    // QPalette::Button. An index missing from the table yields clBlack.
    const int index = color & 0xFF;
    for (const SystemColor& entry : table) {
        if (entry.index != index)
            continue;
        // The palette is consulted only when the running application object is a QGuiApplication,
        // so console or early-startup code gets the classic values.
        if (entry.role != QPalette::NoRole &&
            qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return QRgbToColor(QGuiApplication::palette().color(entry.role).rgb());
        return entry.classic;
    }
    return clBlack;
}

const std::vector<TIdentMapEntry>& ColorIdents() {
    static const std::vector<TIdentMapEntry> idents = {
        {"clBlack", clBlack},
        {"clMaroon", clMaroon},
        {"clGreen", clGreen},
        {"clOlive", clOlive},
        {"clNavy", clNavy},
        {"clPurple", clPurple},
        {"clTeal", clTeal},
        {"clGray", clGray},
        {"clSilver", clSilver},
        {"clRed", clRed},
        {"clLime", clLime},
        {"clYellow", clYellow},
        {"clBlue", clBlue},
        {"clFuchsia", clFuchsia},
        {"clAqua", clAqua},
        {"clWhite", clWhite},
        {"clActiveCaption", clActiveCaption},
        {"clInactiveCaption", clInactiveCaption},
        {"clWindow", clWindow},
        {"clWindowText", clWindowText},
        {"clHighlight", clHighlight},
        {"clHighlightText", clHighlightText},
        {"clBtnFace", clBtnFace},
        {"clBtnShadow", clBtnShadow},
        {"clGrayText", clGrayText},
        {"clBtnText", clBtnText},
        {"clInactiveCaptionText", clInactiveCaptionText},
        {"clBtnHighlight", clBtnHighlight},
        {"cl3DDkShadow", cl3DDkShadow},
        {"cl3DLight", cl3DLight},
        {"clInfoText", clInfoText},
        {"clInfoBk", clInfoBk},
        {"clHotLight", clHotLight},
    };
    return idents;
}

// TColor keeps red in the low byte, and qRgb sets alpha to 255: clRed 0x0000FF becomes 0xFFFF0000.
QRgb ColorToQRgb(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return qRgb(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Drops the alpha channel; the inverse of ColorToQRgb for plain colours.
TColor QRgbToColor(QRgb rgb) {
    return RGBColor(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

void TCanvas::FillRect(const TRect& rect) {
    QImage& image = m_bitmap.MutableImage();
    const QRgb fill = ColorToQRgb(Brush.Color) | kOpaque;
    // Clips to the image. For an 8-wide image, Rect(-5, 2, 10, 4) fills x 0..7 on rows 2 and 3. A
    // reversed or empty rectangle fills nothing.
    const int left = std::max(rect.Left, 0), right = std::min(rect.Right, image.width());
    const int top = std::max(rect.Top, 0), bottom = std::min(rect.Bottom, image.height());
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            image.setPixel(x, y, fill);
}

void TCanvas::Draw(int x, int y, const TBitmap& graphic) {
    QImage& target = m_bitmap.MutableImage();
    const QImage& source = graphic.Image();
    // An empty graphic is never treated as transparent; its loops would copy nothing anyway.
    const bool transparent = graphic.Transparent() && !graphic.Empty();
    // Only the RGB part is compared, so the key matches whatever alpha the source pixel has.
    const QRgb key = ColorToQRgb(graphic.TransparentColor()) & 0xFFFFFF;
    for (int sy = 0; sy < source.height(); ++sy) {
        const int ty = y + sy;
        if (ty < 0 || ty >= target.height())
            continue;
        for (int sx = 0; sx < source.width(); ++sx) {
            const int tx = x + sx;
            // Each pixel is clipped on its own, so a graphic may hang over any edge of the target.
            if (tx < 0 || tx >= target.width())
                continue;
            const QRgb pixel = source.pixel(sx, sy);
            if (transparent && (pixel & 0xFFFFFF) == key)
                continue;
            target.setPixel(tx, ty, pixel | kOpaque);
        }
    }
}

// Reads the bitmap without changing it.
TColor TCanvas::Pixels(int x, int y) const {
    const QImage& image = m_bitmap.Image();
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return -1; // as the platform answers for a point outside
    return QRgbToColor(image.pixel(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    QImage& image = m_bitmap.MutableImage();
    // Points outside the bitmap are ignored silently.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return;
    image.setPixel(x, y, ColorToQRgb(color) | kOpaque);
}

TBitmap::TBitmap() : m_canvas(*this) {}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
    // Negative sizes count as zero.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == Width() && height == Height())
        return;
    // A zero width or height leaves a null image, so Empty() becomes true and any old pixels are
    // discarded.
    if (width == 0 || height == 0) {
        m_image = QImage();
        return;
    }
    // Pixels in the overlap are copied and the rest stay white. Resizing 4x3 to 2x5 keeps columns
    // 0..1 of rows 0..2 and makes rows 3..4 white. An empty source copies nothing.
    QImage resized(width, height, QImage::Format_ARGB32);
    resized.fill(qRgb(255, 255, 255));
    for (int y = 0; y < std::min(height, Height()); ++y)
        for (int x = 0; x < std::min(width, Width()); ++x)
            resized.setPixel(x, y, m_image.pixel(x, y));
    m_image = resized;
}

TColor TBitmap::TransparentColor() const {
    if (Empty())
        return clWhite;
    return QRgbToColor(m_image.pixel(0, Height() - 1));
}

void TBitmap::SetImage(const QImage& image) {
    // Conversion to ARGB32 gives every bitmap one pixel format, the one SetSize also creates.
    m_image = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
}

void TBitmap::LoadFromMemory(const void* data, std::size_t size) {
    QImage image;
    // Null data, zero size and bytes Qt cannot decode all raise the same EInvalidGraphic.
    if (!data || size == 0 ||
        !image.loadFromData(static_cast<const uchar*>(data), static_cast<int>(size)))
        throw EInvalidGraphic("Bitmap image is not valid");
    SetImage(image);
}

void TBitmap::LoadFromFile(const std::string& fileName) {
    const std::string bytes = ReadWholeFile(fileName);
    LoadFromMemory(bytes.data(), bytes.size());
}

void TBitmap::LoadFromStream(std::istream& stream) {
    // Reads the stream to its end before decoding; the bytes themselves decide the format.
    const std::string bytes((std::istreambuf_iterator<char>(stream)),
                            std::istreambuf_iterator<char>());
    LoadFromMemory(bytes.data(), bytes.size());
}

void TBitmap::SaveToStream(std::ostream& stream) const {
    QByteArray bytes;
    // Encodes into memory first, so nothing reaches the stream when encoding fails or the bitmap
    // is empty.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (Empty() || !m_image.save(&buffer, "BMP"))
        throw EInvalidGraphic("Bitmap image is not valid");
    stream.write(bytes.constData(), bytes.size());
}

void TBitmap::SaveToFile(const std::string& fileName) const {
    std::ostringstream bytes;
    // Encoding happens before the file is opened, so a bitmap that cannot be saved raises without
    // truncating an existing file.
    SaveToStream(bytes);
    const std::string data = bytes.str();
    WriteWholeFile(fileName, data.data(), data.size());
}

void TBitmap::LoadFromResourceName(HMODULE module, const std::string& name) {
    HRSRC resource = FindResourceA(module, name.c_str(), RT_BITMAP);
    if (!resource)
        throw EResNotFound("Resource " + name + " not found");
    // Both steps are checked through the final pointer; the size is fetched before that check but
    // used only after it.
    const void* data = LockResource(LoadResource(module, resource));
    const DWORD size = SizeofResource(module, resource);
    if (!data)
        throw EResNotFound("Resource " + name + " not found");
    LoadFromMemory(data, size);
}

void TBitmap::SaveToClipboard() const {
    Clipboard()->Assign(this);
}

void TBitmap::LoadFromClipboard() {
    // The clipboard is not a TBitmap, so this goes to TPersistent::Assign.
    Assign(Clipboard());
}

void TBitmap::Assign(const TPersistent* source) {
    if (auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        // Self-assignment is skipped. The canvas is not copied because it always refers to this
        // bitmap.
        if (bitmap != this) {
            m_image = bitmap->m_image;
            m_transparent = bitmap->m_transparent;
        }
        return;
    }
    TPersistent::Assign(source);
}

void TMetafile::LoadFromFile(const std::string& fileName) {
    // The bytes are kept verbatim with no validation; any readable file is accepted.
    m_data = ReadWholeFile(fileName);
}

void TMetafile::SaveToFile(const std::string& fileName) const {
    WriteWholeFile(fileName, m_data.data(), m_data.size());
}

void TMetafile::Assign(const TPersistent* source) {
    if (auto* metafile = dynamic_cast<const TMetafile*>(source)) {
        m_data = metafile->m_data;
        return;
    }
    TPersistent::Assign(source);
}
