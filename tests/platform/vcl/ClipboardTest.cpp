/*
 * Exercises TClipboard on top of the Qt clipboard, with a GUI application set up once for the
 * whole test program. Each test starts from an emptied clipboard, writes through TClipboard,
 * TBitmap or TMetafile, and checks both TClipboard's own view and what
 * QGuiApplication::clipboard() shows. Registered formats are numbers mapped to MIME types. Within
 * one opening, the first text, bitmap or metafile write empties the clipboard, while
 * registered-format writes only add. Writes inside nested Open/Close pairs are held and reach the
 * system clipboard only at the outermost Close.
 */
#include "vcl/Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "support/GuiApplicationEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Registered during static initialisation so the GUI application exists before any test touches
// Clipboard(); the returned pointer is not used afterwards.
const auto* const g_gui =
    ::testing::AddGlobalTestEnvironment(new testsupport::GuiApplicationEnvironment);

// Registered once at file scope; later registrations of the same name, in any case, must return
// this same number.
const UINT kRtf = RegisterClipboardFormatA("Rich Text Format");

// Two-by-two blue bitmap with one lime pixel at (1,0), so a round trip can be checked by reading
// one pixel of each colour.
void MakeBitmap(TBitmap& bitmap) {
    bitmap.SetSize(2, 2);
    bitmap.Canvas()->Brush.Color = clBlue;
    bitmap.Canvas()->FillRect(Rect(0, 0, 2, 2));
    bitmap.Canvas()->SetPixel(1, 0, clLime);
}

class ClipboardTest : public ::testing::Test {
protected:
    // Emptied before each test so the HasFormat checks see only that test's writes.
    void SetUp() override { Clipboard()->Clear(); }
    TClipboard& clip = *Clipboard();
};

TEST_F(ClipboardTest, RegisteredFormatNumbersAreStable) {
    // Registered numbers lie at 0xC000 or above, name matching ignores case, distinct names get
    // distinct numbers, and an empty name yields 0.
    EXPECT_GE(kRtf, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("Rich Text Format"), kRtf);
    EXPECT_EQ(RegisterClipboardFormatA("rich text format"), kRtf);
    const UINT other = RegisterClipboardFormatA("HTML Format");
    EXPECT_NE(other, kRtf);
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    // RTF maps to its standard MIME type, another registered name to a Qt wrapper type quoting
    // that name, and an unregistered number below the registered range to an empty string.
    EXPECT_EQ(ClipboardFormatMimeType(kRtf), "text/rtf");
    EXPECT_EQ(ClipboardFormatMimeType(other),
              "application/x-qt-windows-mime;value=\"HTML Format\"");
    EXPECT_EQ(ClipboardFormatMimeType(CF_METAFILEPICT), "image/x-wmf");
    EXPECT_EQ(ClipboardFormatMimeType(0xBFFF), "");
}

TEST_F(ClipboardTest, TextBitmapMetafileAndRichTextRoundTrip) {
    clip.SetAsText("Grüße");
    EXPECT_TRUE(clip.HasFormat(CF_TEXT));
    EXPECT_FALSE(clip.HasFormat(CF_BITMAP));
    EXPECT_EQ(clip.AsText(), "Grüße");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Grüße"));

    TBitmap bitmap;
    MakeBitmap(bitmap);
    bitmap.SaveToClipboard();
    EXPECT_TRUE(clip.HasFormat(CF_BITMAP));
    // SaveToClipboard is an opening of its own, so its bitmap write emptied the earlier text.
    EXPECT_FALSE(clip.HasFormat(CF_TEXT)); // a separate write empties first
    TBitmap back;
    back.LoadFromClipboard();
    EXPECT_EQ(back.Canvas()->Pixels(1, 0), clLime);
    EXPECT_EQ(back.Canvas()->Pixels(0, 1), clBlue);

    TMetafile metafile;
    // The length 12 is passed explicitly so the embedded NUL and the bytes after it are kept; they
    // must come back byte for byte.
    metafile.SetData(std::string("\xD7\xCD\xC6\x9A\0picture", 12));
    clip.Assign(&metafile);
    EXPECT_TRUE(clip.HasFormat(CF_METAFILEPICT));
    TMetafile metafileBack;
    metafileBack.Assign(&clip);
    EXPECT_EQ(metafileBack.Data(), metafile.Data());

    clip.SetFormatData(kRtf, "{\\rtf1 x}");
    EXPECT_TRUE(clip.HasFormat(kRtf));
    EXPECT_TRUE(clip.HasFormat(CF_METAFILEPICT)); // rich text does not empty
    EXPECT_EQ(clip.FormatData(kRtf), "{\\rtf1 x}");

    // Clear removes registered formats as well as the standard ones.
    clip.Clear();
    for (UINT format : {CF_TEXT, CF_BITMAP, CF_METAFILEPICT, kRtf})
        EXPECT_FALSE(clip.HasFormat(format)) << format;
}

TEST_F(ClipboardTest, FirstTextBitmapOrMetafileWriteOfAnOpeningEmptiesIt) {
    struct Case {
        const char* name;
        std::function<void(TClipboard&)> writes; // inside one opening
        bool text, rtf, bitmap;
    };
    TBitmap bitmap;
    MakeBitmap(bitmap);
    // Each case starts from the text "old" and runs its writes inside one Open/Close. In "text
    // then bitmap", SetAsText is the first emptying write and so removes "old" before adding "t",
    // then Assign adds the bitmap without emptying, leaving text and bitmap but no rich text.
    const Case cases[] = {
        {"text then bitmap",
         [&](TClipboard& c) {
             c.SetAsText("t");
             c.Assign(&bitmap);
         },
         true, false, true},
        {"text, rich text, bitmap",
         [&](TClipboard& c) {
             c.SetAsText("t");
             c.SetFormatData(kRtf, "{\\rtf1}");
             c.Assign(&bitmap);
         },
         true, true, true},
        {"rich text then bitmap: the bitmap empties",
         [&](TClipboard& c) {
             c.SetFormatData(kRtf, "{\\rtf1}");
             c.Assign(&bitmap);
         },
         false, false, true},
        {"rich text alone keeps what was there",
         [&](TClipboard& c) { c.SetFormatData(kRtf, "{\\rtf1}"); }, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clip.SetAsText("old"); // what the clipboard holds before
        clip.Open();
        c.writes(clip);
        clip.Close();
        EXPECT_EQ(clip.HasFormat(CF_TEXT), c.text);
        EXPECT_EQ(clip.HasFormat(kRtf), c.rtf);
        EXPECT_EQ(clip.HasFormat(CF_BITMAP), c.bitmap);
    }
}

TEST_F(ClipboardTest, WritesOfAnOpeningReachTheSystemAtTheLastClose) {
    clip.SetAsText("before");
    // Two nested opens: the first Close only ends the inner one, so the system clipboard still
    // shows "before" until the outer Close.
    clip.Open();
    clip.Open();
    clip.SetAsText("during");
    EXPECT_EQ(clip.AsText(), "during"); // reads see the opening's data
    clip.Close();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    clip.Close();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "during");
    clip.Close(); // an extra Close is harmless
}

TEST_F(ClipboardTest, OtherApplicationsFormatsAreSeenAndErrorsReported) {
    // setMimeData hands ownership of the QMimeData to the Qt clipboard, so it is not deleted here.
    auto* data = new QMimeData;
    data->setData("text/rtf", "{\\rtf1 from elsewhere}");
    data->setData("application/x-other", "x");
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_TRUE(clip.HasFormat(kRtf));
    // Only text/rtf and an unknown type are offered, so no CF_TEXT is seen even though rich text
    // is present.
    EXPECT_FALSE(clip.HasFormat(CF_TEXT));
    EXPECT_EQ(clip.FormatData(kRtf), "{\\rtf1 from elsewhere}");

    TBitmap bitmap;
    // The clipboard holds no bitmap, so assigning from it raises EInvalidGraphic; writing an
    // unregistered number raises EClipboardException.
    EXPECT_THROW(bitmap.Assign(&clip), EInvalidGraphic);
    EXPECT_THROW(clip.SetFormatData(0xBFFF, "x"), EClipboardException);
}

} // namespace
