#include "util/VekClipboard.h"

VCL_IMPLEMENT_CLASS(TVekClipboard)

TVekClipboard::TVekClipboard() : RtfFormat(RegisterClipboardFormatA("Rich Text Format")) {}

TVekClipboard::~TVekClipboard() {
    Clear();
}

void TVekClipboard::Clear() {
    Text.clear();
    RichText.clear();
    Bitmap.reset();
    Metafile.reset();
}

void TVekClipboard::Snapshot() {
    Clear();
    TClipboard* clipboard = Clipboard();
    if (clipboard->HasFormat(CF_TEXT))
        Text = clipboard->AsText();
    if (clipboard->HasFormat(RtfFormat)) {
        clipboard->Open();
        std::string data;
        try {
            data = clipboard->FormatData(RtfFormat);
        } catch (...) {
            clipboard->Close();
            throw;
        }
        clipboard->Close();
        RichText = data.substr(0, data.find('\0'));
    }
    if (clipboard->HasFormat(CF_BITMAP)) {
        Bitmap = std::make_unique<TBitmap>();
        try {
            Bitmap->Assign(clipboard);
        } catch (...) {
            Bitmap.reset();
        }
    }
    if (clipboard->HasFormat(CF_METAFILEPICT)) {
        Metafile = std::make_unique<TMetafile>();
        try {
            Metafile->Assign(clipboard);
        } catch (...) {
            Metafile.reset();
        }
    }
}

void TVekClipboard::Restore() {
    TClipboard* clipboard = Clipboard();
    clipboard->Open();
    try {
        // Whatever is on the clipboard now makes way for the whole snapshot.
        // Left to the first text, bitmap or metafile write, the emptying
        // would drop rich text put there before a bitmap (when there is no
        // text), and rich text alone would join what is there instead of
        // replacing it.
        if (!Text.empty() || !RichText.empty() || Bitmap || Metafile)
            clipboard->Clear();
        if (!Text.empty())
            clipboard->SetAsText(Text);
        if (!RichText.empty())
            clipboard->SetFormatData(RtfFormat, RichText);
        if (Bitmap)
            clipboard->Assign(Bitmap.get());
        if (Metafile)
            clipboard->Assign(Metafile.get());
    } catch (...) {
        clipboard->Close();
        throw;
    }
    clipboard->Close();
}
