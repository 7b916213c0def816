/*
 * Tests for TVekClipboard, which snapshots the system clipboard and later puts the captured parts
 * back. Each test fills the clipboard through Qt, calls Snapshot, then changes or clears the
 * clipboard through Clipboard(), and calls Restore. System() then checks what came back. Only
 * text, rich text, bitmap and metafile are expected to survive. The HTML part that PutOnClipboard
 * always adds must never reappear. Every test depends on the GUI application environment
 * registered below.
 */
#include "util/VekClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "support/GuiApplicationEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Registering at static initialisation lets GoogleTest set up the GUI application before any test
// runs; GoogleTest owns the environment, and the pointer is kept only so the call happens.
const auto* const g_gui =
    ::testing::AddGlobalTestEnvironment(new testsupport::GuiApplicationEnvironment);

// Puts exactly the given parts on the system clipboard, as another
// application would, plus one format the snapshot does not keep.
void PutOnClipboard(const char* text, const char* rtf, bool bitmap, const char* metafile) {
    // QClipboard::setMimeData takes ownership of this object, so it is never deleted here.
    auto* data = new QMimeData;
    if (text)
        data->setText(QString::fromUtf8(text));
    if (rtf)
        data->setData("text/rtf", QByteArray(rtf));
    if (bitmap) {
        // Two differently coloured pixels let the restore check see both the width and the pixel
        // order.
        QImage image(2, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgb(255, 0, 0));
        image.setPixel(1, 0, qRgb(0, 0, 255));
        data->setImageData(image);
    }
    if (metafile)
        data->setData("image/x-wmf", QByteArray(metafile));
    // HTML is added in every case as the format the snapshot has to drop.
    data->setData("text/html", "<b>other</b>");
    QGuiApplication::clipboard()->setMimeData(data);
}

// The returned data belongs to the clipboard and goes stale after the next write to it.
const QMimeData* System() {
    return QGuiApplication::clipboard()->mimeData();
}

TEST(VekClipboardTest, CreateRegistersTheRichTextFormat) {
    TVekClipboard snapshot;
    // Before any Snapshot, a fresh object already has the rich text format registered and holds no
    // contents.
    EXPECT_EQ(snapshot.RtfFormat, RegisterClipboardFormatA("Rich Text Format"));
    EXPECT_TRUE(snapshot.Text.empty());
    EXPECT_FALSE(snapshot.Bitmap);
}

TEST(VekClipboardTest, TextAndBitmapComeBackOtherFormatsDoNot) {
    PutOnClipboard("hello", nullptr, true, nullptr);
    TVekClipboard snapshot;
    snapshot.Snapshot();
    EXPECT_EQ(snapshot.Text, "hello");
    ASSERT_TRUE(snapshot.Bitmap);
    EXPECT_EQ(snapshot.Bitmap->Width(), 2);

    // Overwriting the clipboard first means Restore has to bring back the old contents rather than
    // leave them in place.
    Clipboard()->Clear();
    Clipboard()->SetAsText("something else");
    snapshot.Restore();
    EXPECT_EQ(System()->text(), "hello");
    ASSERT_TRUE(System()->hasImage());
    const QImage image = qvariant_cast<QImage>(System()->imageData());
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 255));
    // Only the captured parts are written back, not every format that was present at snapshot
    // time.
    EXPECT_FALSE(System()->hasFormat("text/html"));
    EXPECT_FALSE(System()->hasFormat("text/rtf"));
}

TEST(VekClipboardTest, RichTextAloneIsCutAtItsZeroAndRestored) {
    QMimeData* raw = new QMimeData;
    // The explicit length keeps the embedded zero: 12 characters of RTF, the zero, then 4 junk
    // bytes make 17. The snapshot is expected to keep only the part before the zero.
    raw->setData("text/rtf", QByteArray("{\\rtf1 bold}\0junk", 17));
    QGuiApplication::clipboard()->setMimeData(raw);

    TVekClipboard snapshot;
    snapshot.Snapshot();
    EXPECT_TRUE(snapshot.Text.empty());
    EXPECT_EQ(snapshot.RichText, "{\\rtf1 bold}");

    Clipboard()->SetAsText("put there meanwhile");
    snapshot.Restore(); // replaces, although rich text alone does not empty
    EXPECT_EQ(System()->data("text/rtf").toStdString(), "{\\rtf1 bold}");
    // No text after Restore shows the text put there meanwhile was replaced, not merged with.
    EXPECT_FALSE(System()->hasText());
}

TEST(VekClipboardTest, WhatEachSnapshotRestores) {
    struct Case {
        const char* name;
        const char* text;
        const char* rtf;
        bool bitmap;
        const char* metafile;
        // after Restore onto an empty clipboard
        bool text_, rtf_, bitmap_, metafile_;
    };
    // The first four values are what goes on the clipboard; the last four are the formats expected
    // after restoring onto a cleared clipboard.
    const Case cases[] = {
        {"everything", "t", "{\\rtf1}", true, "WMF", true, true, true, true},
        // Restored together, although a bitmap write empties the clipboard.
        {"rich text and bitmap, no text", nullptr, "{\\rtf1}", true, nullptr, false, true, true,
         false},
        {"metafile alone", nullptr, nullptr, false, "WMF", false, false, false, true},
        {"text and rich text", "t", "{\\rtf1}", false, nullptr, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutOnClipboard(c.text, c.rtf, c.bitmap, c.metafile);
        TVekClipboard snapshot;
        snapshot.Snapshot();
        // Clearing first means every format found after Restore came from the snapshot.
        Clipboard()->Clear();
        snapshot.Restore();
        EXPECT_EQ(System()->hasText(), c.text_);
        EXPECT_EQ(System()->hasFormat("text/rtf"), c.rtf_);
        EXPECT_EQ(System()->hasImage(), c.bitmap_);
        EXPECT_EQ(System()->hasFormat("image/x-wmf"), c.metafile_);
        EXPECT_FALSE(System()->hasFormat("text/html"));
        if (c.metafile_) {
            EXPECT_EQ(System()->data("image/x-wmf").toStdString(), "WMF");
        }
    }
}

TEST(VekClipboardTest, EmptySnapshotLeavesTheClipboardAlone) {
    Clipboard()->Clear();
    TVekClipboard snapshot;
    snapshot.Snapshot();
    EXPECT_TRUE(snapshot.Text.empty());
    EXPECT_TRUE(snapshot.RichText.empty());
    EXPECT_FALSE(snapshot.Bitmap);
    EXPECT_FALSE(snapshot.Metafile);

    // Restoring a snapshot that captured nothing must leave this text in place rather than empty
    // the clipboard.
    Clipboard()->SetAsText("keep me");
    snapshot.Restore();
    EXPECT_EQ(System()->text(), "keep me");

    PutOnClipboard("x", nullptr, true, "WMF");
    snapshot.Snapshot();
    // Clear drops everything a real snapshot captured.
    snapshot.Clear();
    EXPECT_TRUE(snapshot.Text.empty());
    EXPECT_FALSE(snapshot.Bitmap);
    EXPECT_FALSE(snapshot.Metafile);
}

} // namespace
