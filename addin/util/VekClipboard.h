#pragma once

// A snapshot of the clipboard that can be put back later: plain text, rich
// text, a bitmap and a metafile picture. Other formats are not kept, so a
// Restore leaves only these four (where they were present).
//
// Owns its Bitmap and Metafile. Main thread only (the clipboard's thread).
// Errors: a bitmap or metafile that cannot be read is left out of the
// snapshot; errors while restoring pass to the caller after the clipboard
// has been closed again.

#include "vcl/Clipbrd.h"

#include <memory>
#include <string>

class TVekClipboard : public TObject {
    VCL_CLASS(TVekClipboard, TObject)
public:
    TVekClipboard();
    ~TVekClipboard() override;

    void Clear();
    void Snapshot();
    // Replaces the clipboard's contents with the snapshot's; an empty
    // snapshot leaves the clipboard alone.
    void Restore();

    std::string Text;
    // The rich text's bytes up to their terminating zero.
    std::string RichText;
    std::unique_ptr<TBitmap> Bitmap;
    std::unique_ptr<TMetafile> Metafile;
    // The number of the registered format "Rich Text Format".
    UINT RtfFormat;
};
