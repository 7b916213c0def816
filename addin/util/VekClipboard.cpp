#include "util/VekClipboard.h"

namespace {

// The clipboard's picture of that kind, or none when it cannot be read: a
// snapshot keeps what it can.
template <class TGraphic> std::unique_ptr<TGraphic> ReadGraphic(TClipboard* clipboard) {
    auto graphic = std::make_unique<TGraphic>();
    try {
        graphic->Assign(clipboard);
    } catch (...) {
        return nullptr;
    }
    return graphic;
}

} // namespace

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
    if (clipboard->HasFormat(CF_BITMAP))
        Bitmap = ReadGraphic<TBitmap>(clipboard);
    if (clipboard->HasFormat(CF_METAFILEPICT))
        Metafile = ReadGraphic<TMetafile>(clipboard);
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
