/*
 * Maps the clipboard format numbers onto Qt's clipboard, which works in MIME types. Fixed formats
 * map directly, and registered names go through a table shared by the whole process. A TClipboard
 * collects its writes in a private QMimeData copy, which replaces the system clipboard's data at
 * the outermost Close. Open takes a snapshot of the system data, Adding empties that snapshot once
 * per opening, and OpenGuard wraps a single write in Open and Close. Reads use the collected copy
 * while the clipboard is open and the system clipboard otherwise.
 */
#include "vcl/Clipbrd.h"

#include "vcl/Thread.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QStringList>

#include <map>
#include <mutex>
#include <vector>

VCL_IMPLEMENT_CLASS(TClipboard)

namespace {

// Registered numbers start here, so they cannot collide with the fixed CF_ numbers, which all lie
// below it.
constexpr UINT kFirstRegisteredFormat = 0xC000;
const QString kImageMime = QStringLiteral("application/x-qt-image");

// Both members change only under the mutex and stay in step: the name at index i has the number
// 0xC000 + i.
struct FormatNames {
    std::mutex mutex;
    std::map<std::string, UINT> numbers; // upper-case name -> number
    std::vector<std::string> names;      // index = number - 0xC000
};

FormatNames& formatNames() {
    static FormatNames names;
    return names;
}

// Only a–z change, so the case-blind match of format names covers ASCII letters alone; other
// bytes, including UTF-8 sequences, compare exactly.
std::string ToUpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Checking here turns any use from another thread, or without a QGuiApplication, into the
// documented exception instead of reaching Qt's clipboard.
QClipboard* SystemClipboard() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !IsMainThread())
        throw EClipboardException("Cannot open clipboard");
    return QGuiApplication::clipboard();
}

// The image is carried over through setImageData, not as bytes under the image MIME type. A null
// source gives an empty but non-null copy, so m_pending is non-null after every Open.
std::unique_ptr<QMimeData> CopyMimeData(const QMimeData* source) {
    auto copy = std::make_unique<QMimeData>();
    if (!source)
        return copy;
    for (const QString& format : source->formats()) {
        if (format != kImageMime)
            copy->setData(format, source->data(format));
    }
    if (source->hasImage())
        copy->setImageData(source->imageData());
    return copy;
}

} // namespace

// The first call with "My Format" returns 0xC000, and a later call with "MY FORMAT" returns 0xC000
// again. The stored name keeps its first spelling, which is the one that later appears in the MIME
// type.
UINT RegisterClipboardFormatA(const char* name) {
    if (!name || !*name)
        return 0;
    FormatNames& names = formatNames();
    std::lock_guard lock(names.mutex);
    const std::string key = ToUpperAscii(name);
    auto found = names.numbers.find(key);
    if (found != names.numbers.end())
        return found->second;
    const UINT number = kFirstRegisteredFormat + static_cast<UINT>(names.names.size());
    names.numbers.emplace(key, number);
    names.names.emplace_back(name);
    return number;
}

std::string ClipboardFormatMimeType(UINT format) {
    switch (format) {
    case CF_TEXT:
    case CF_UNICODETEXT:
        return "text/plain";
    case CF_BITMAP:
        return kImageMime.toStdString();
    case CF_METAFILEPICT:
        return TMetafile::kMimeType;
    default:
        break;
    }
    // A number below the registered range that is none of the fixed formats has no MIME type.
    if (format < kFirstRegisteredFormat)
        return {};
    FormatNames& names = formatNames();
    std::lock_guard lock(names.mutex);
    const std::size_t index = format - kFirstRegisteredFormat;
    if (index >= names.names.size())
        return {};
    const std::string& name = names.names[index];
    // The second registered name, "My Format" (0xC001), gives
    // application/x-qt-windows-mime;value="My Format".
    if (ToUpperAscii(name) == "RICH TEXT FORMAT")
        return "text/rtf";
    return "application/x-qt-windows-mime;value=\"" + name + "\"";
}

// Keeps the clipboard open for one write outside an explicit opening.
class TClipboard::OpenGuard {
public:
    explicit OpenGuard(TClipboard& clipboard) : m_clipboard(clipboard) { m_clipboard.Open(); }
    ~OpenGuard() { m_clipboard.Close(); }

private:
    TClipboard& m_clipboard;
};

TClipboard::TClipboard() = default;

TClipboard::~TClipboard() = default;

// Only the outermost Open takes the snapshot and resets the flags; nested Opens just count up.
void TClipboard::Open() {
    if (m_openCount == 0) {
        m_pending = CopyMimeData(SystemClipboard()->mimeData());
        m_emptied = false;
        m_modified = false;
    }
    ++m_openCount;
}

// An unmatched Close does nothing. When nothing was written, the snapshot is dropped and the
// system clipboard keeps its data.
void TClipboard::Close() {
    if (m_openCount == 0)
        return;
    if (--m_openCount > 0)
        return;
    std::unique_ptr<QMimeData> pending = std::move(m_pending);
    if (m_modified)
        SystemClipboard()->setMimeData(pending.release()); // the clipboard owns it
}

// Clear also sets m_emptied, so writes after a Clear in the same opening add to the emptied data
// instead of emptying it again.
void TClipboard::Adding() {
    if (!m_emptied) {
        m_pending = std::make_unique<QMimeData>();
        m_emptied = true;
    }
    m_modified = true;
}

const QMimeData* TClipboard::Current() const {
    if (m_openCount > 0)
        return m_pending.get();
    return SystemClipboard()->mimeData();
}

void TClipboard::Clear() {
    OpenGuard open(*this);
    m_pending = std::make_unique<QMimeData>();
    m_emptied = true;
    m_modified = true;
}

// Text and images are tested with Qt's own checks, which accept any of their MIME types; every
// other format needs its exact MIME type.
bool TClipboard::HasFormat(UINT format) const {
    const QMimeData* data = Current();
    if (!data)
        return false;
    switch (format) {
    case CF_TEXT:
    case CF_UNICODETEXT:
        return data->hasText();
    case CF_BITMAP:
        return data->hasImage();
    default:
        break;
    }
    const std::string mime = ClipboardFormatMimeType(format);
    return !mime.empty() && data->hasFormat(QString::fromStdString(mime));
}

std::string TClipboard::AsText() const {
    const QMimeData* data = Current();
    return data ? data->text().toStdString() : std::string();
}

void TClipboard::SetAsText(const std::string& text) {
    OpenGuard open(*this);
    Adding();
    m_pending->setText(QString::fromStdString(text));
}

std::string TClipboard::FormatData(UINT format) const {
    if (format == CF_TEXT || format == CF_UNICODETEXT)
        return AsText();
    const QMimeData* data = Current();
    const std::string mime = ClipboardFormatMimeType(format);
    // CF_BITMAP has no byte form here and yields nothing; AssignTo a TBitmap reads the image
    // instead.
    if (!data || mime.empty() || format == CF_BITMAP)
        return {};
    return data->data(QString::fromStdString(mime)).toStdString();
}

void TClipboard::SetFormatData(UINT format, const std::string& data) {
    const std::string mime = ClipboardFormatMimeType(format);
    if (mime.empty() || format == CF_BITMAP)
        throw EClipboardException("Unsupported clipboard format");
    OpenGuard open(*this);
    // Adding is not called, so the other formats of the snapshot stay; a text write replaces only
    // the text.
    m_modified = true;
    if (format == CF_TEXT || format == CF_UNICODETEXT)
        m_pending->setText(QString::fromStdString(data));
    else
        m_pending->setData(QString::fromStdString(mime),
                           QByteArray(data.data(), static_cast<qsizetype>(data.size())));
}

void TClipboard::Assign(const TPersistent* source) {
    if (auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        OpenGuard open(*this);
        Adding();
        // An empty bitmap still empties the clipboard through Adding and leaves it without an
        // image.
        if (!bitmap->Empty())
            m_pending->setImageData(bitmap->Image());
        return;
    }
    if (auto* metafile = dynamic_cast<const TMetafile*>(source)) {
        OpenGuard open(*this);
        Adding();
        const std::string& bytes = metafile->Data();
        m_pending->setData(TMetafile::kMimeType,
                           QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        return;
    }
    TPersistent::Assign(source);
}

void TClipboard::AssignTo(TPersistent* dest) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        const QMimeData* data = Current();
        if (!data || !data->hasImage())
            throw EInvalidGraphic("Unsupported clipboard format");
        // A null result of the conversion is refused in the same way as a missing image.
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull())
            throw EInvalidGraphic("Unsupported clipboard format");
        bitmap->SetImage(image);
        return;
    }
    if (auto* metafile = dynamic_cast<TMetafile*>(dest)) {
        const QMimeData* data = Current();
        if (!data || !data->hasFormat(TMetafile::kMimeType))
            throw EInvalidGraphic("Unsupported clipboard format");
        metafile->SetData(data->data(TMetafile::kMimeType).toStdString());
        return;
    }
    TPersistent::AssignTo(dest);
}

TClipboard* Clipboard() {
    // Created on the first call and never destroyed, so the same object serves until the process
    // ends.
    static TClipboard* clipboard = new TClipboard;
    return clipboard;
}
