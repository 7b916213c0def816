#pragma once

// The clipboard, over the Qt application's clipboard (QGuiApplication).
//
// Formats: CF_TEXT and CF_UNICODETEXT are the plain text (text/plain, UTF-8
// here), CF_BITMAP an image, CF_METAFILEPICT a metafile picture
// (TMetafile::kMimeType, "image/x-wmf"), and a registered format
// (RegisterClipboardFormatA) the MIME type its name maps to: "Rich Text
// Format" is text/rtf, any other name
// application/x-qt-windows-mime;value="<name>".
//
// Openings: Open/Close nest; while the clipboard is open, writes are
// collected and reach the system clipboard together at the last Close. The
// first text, bitmap or metafile write during one opening empties the
// clipboard first; later ones add to it. Data put under a format with
// SetFormatData does not empty it (as handing over a memory block does not).
// A write outside an opening opens and closes the clipboard around itself.
// Reads while open see what the opening has collected.
//
// Threads: main thread only, with a QGuiApplication; otherwise
// EClipboardException "Cannot open clipboard".

#include "vcl/Graphics.h"
#include "win/WinTypes.h"

#include <memory>
#include <string>

class QMimeData;

VCL_DECLARE_EXCEPTION(EClipboardException, Exception)

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_METAFILEPICT = 3;
constexpr UINT CF_UNICODETEXT = 13;

// The number of a named clipboard format: 0xC000 or above, the same for the
// same name (without regard to case) for the life of the process; 0 for an
// empty name. Thread-safe.
UINT RegisterClipboardFormatA(const char* name);
// The MIME type that carries a format here; empty for an unknown number.
std::string ClipboardFormatMimeType(UINT format);

class TClipboard : public TPersistent {
    VCL_CLASS(TClipboard, TPersistent)
public:
    TClipboard();
    ~TClipboard() override;

    void Open();
    void Close();
    // Empties the clipboard.
    void Clear();

    bool HasFormat(UINT format) const;

    std::string AsText() const;
    void SetAsText(const std::string& text);

    // The bytes stored under format (for CF_TEXT the text); empty when
    // there are none.
    std::string FormatData(UINT format) const;
    // Stores bytes under a registered format (or text under CF_TEXT)
    // without emptying the clipboard. EClipboardException
    // "Unsupported clipboard format" for a number without MIME type.
    void SetFormatData(UINT format, const std::string& data);

    // Puts a TBitmap or TMetafile on the clipboard.
    void Assign(const TPersistent* source) override;

protected:
    // Fills a TBitmap or TMetafile from the clipboard; EInvalidGraphic
    // "Unsupported clipboard format" when the clipboard has none.
    void AssignTo(TPersistent* dest) const override;

private:
    class OpenGuard;
    const QMimeData* Current() const;
    // Empties the collected data at the first such write of an opening.
    void Adding();

    int m_openCount = 0;
    std::unique_ptr<QMimeData> m_pending;
    bool m_emptied = false;
    bool m_modified = false;
};

// The process's clipboard object (created on first use).
TClipboard* Clipboard();
