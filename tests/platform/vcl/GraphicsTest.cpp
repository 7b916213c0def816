/*
 * Tests TBitmap drawing, colours and loading. A 3x3 picture with a fuchsia background and a red
 * middle is drawn onto a button-face bitmap, first as transparent and then as opaque. System
 * colours resolve to fixed RGB values, and BMP data round-trips through a stream and a file.
 * Bitmaps also load from a fixture file and from a resource module opened with dlopen, and load
 * failures raise typed exceptions and leave the bitmap empty.
 */
#include "vcl/Graphics.h"

#include "support/TempDir.h"
#include "win/Resources.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <sstream>

namespace {

// Fixture path under MORAVELIX_SOURCE_DIR, falling back to the current directory when the variable
// is unset.
std::string Fixture(const std::string& name) {
    const char* src = std::getenv("MORAVELIX_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/fixtures/resources/" + name;
}

// A picture as SetButtonFace draws it: a magenta background (its bottom-left
// pixel) around a red middle pixel.
void MakePicture(TBitmap& picture) {
    picture.SetSize(3, 3);
    picture.Canvas()->Brush.Color = clFuchsia;
    picture.Canvas()->FillRect(Rect(0, 0, 3, 3));
    picture.Canvas()->SetPixel(1, 1, clRed);
}

TEST(GraphicsTest, TransparentDrawShowsTheBackgroundThroughTheBottomLeftColour) {
    TBitmap picture;
    MakePicture(picture);
    picture.SetTransparent(true);
    // With Transparent on, the transparent colour comes from the bottom-left pixel, which is
    // fuchsia here.
    EXPECT_EQ(picture.TransparentColor(), clFuchsia);

    TBitmap face;
    face.SetSize(picture.Width(), picture.Height());
    face.Canvas()->Brush.Color = clBtnFace;
    face.Canvas()->FillRect(Rect(0, 0, face.Width(), face.Height()));
    face.Canvas()->Draw(0, 0, picture);

    // clBtnFace is a system colour, so pixels are compared against its resolved RGB value.
    const TColor buttonFace = ColorToRGB(clBtnFace);
    EXPECT_EQ(face.Canvas()->Pixels(1, 1), clRed);
    // The corner pixels were fuchsia and let the face colour show through; only the red middle
    // pixel is drawn.
    EXPECT_EQ(face.Canvas()->Pixels(0, 0), buttonFace);
    EXPECT_EQ(face.Canvas()->Pixels(2, 2), buttonFace);

    picture.SetTransparent(false); // an opaque picture covers everything
    face.Canvas()->Draw(0, 0, picture);
    EXPECT_EQ(face.Canvas()->Pixels(0, 0), clFuchsia);
}

TEST(GraphicsTest, SystemColoursResolveWithoutAnApplication) {
    // clBtnFace resolves to F0F0F0 with no running application, plain colours pass through
    // unchanged, and RGBColor puts red in the low byte, so (1,2,3) gives 0x030201.
    EXPECT_EQ(ColorToRGB(clBtnFace), RGBColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    EXPECT_EQ(RGBColor(1, 2, 3), 0x030201);
}

TEST(GraphicsTest, BmpRoundTripThroughStreamAndFile) {
    TBitmap picture;
    MakePicture(picture);
    std::stringstream bytes;
    picture.SaveToStream(bytes);
    EXPECT_EQ(bytes.str().substr(0, 2), "BM");

    TBitmap loaded;
    loaded.LoadFromStream(bytes);
    ASSERT_EQ(loaded.Width(), 3);
    EXPECT_EQ(loaded.Canvas()->Pixels(1, 1), clRed);
    // (0,2) is the bottom-left pixel, checked so that the rows come back in their original order.
    EXPECT_EQ(loaded.Canvas()->Pixels(0, 2), clFuchsia);

    testsupport::TempDir dir;
    const std::string file = (dir / "face.bmp").string();
    picture.SaveToFile(file);
    TBitmap fromFile;
    fromFile.LoadFromFile(file);
    // The file load must produce exactly the same image as the stream load.
    EXPECT_EQ(fromFile.Image(), loaded.Image());

    TBitmap black;
    black.LoadFromFile(Fixture("black.bmp"));
    EXPECT_EQ(black.Width(), 2);
    EXPECT_EQ(black.Canvas()->Pixels(0, 1), clBlack); // left column black, right white
    EXPECT_EQ(black.Canvas()->Pixels(1, 1), clWhite);
}

// Each kind of failure has its own exception type and message.
TEST(GraphicsTest, LoadErrors) {
    TBitmap bitmap;
    EXPECT_THROW(bitmap.LoadFromFile("/nonexistent/face.bmp"), EFOpenError);
    const std::string garbage = "not a picture";
    try {
        bitmap.LoadFromMemory(garbage.data(), garbage.size());
        FAIL() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Bitmap image is not valid");
    }
    try {
        bitmap.LoadFromResourceName(nullptr, "NOSUCHFACE");
        FAIL() << "no error";
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), "Resource NOSUCHFACE not found");
    }
    // After all three failed loads the bitmap is still empty.
    EXPECT_TRUE(bitmap.Empty());
}

TEST(GraphicsTest, LoadsABitmapResourceOfAModule) {
    const char* bin = std::getenv("MORAVELIX_BIN_DIR");
    const std::string path = std::string(bin ? bin : ".") + "/libwin_resmodule_full.so";
    // The test is skipped rather than failed when the resource module was not built.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        GTEST_SKIP() << "resource test module not built: " << path;
    // The module handle is found from the address of a symbol inside the loaded library.
    HMODULE module = ModuleFromAddress(dlsym(handle, "MoravelixTestModuleMarker"));
    TBitmap bitmap;
    bitmap.LoadFromResourceName(module, "Black"); // names ignore case
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.Canvas()->Pixels(0, 1), clBlack);
    EXPECT_EQ(bitmap.Canvas()->Pixels(1, 0), clWhite);
    dlclose(handle);
}

TEST(GraphicsTest, SetSizeKeepsPixelsAndAssignCopies) {
    TBitmap picture;
    MakePicture(picture);
    picture.SetSize(4, 2);
    EXPECT_EQ(picture.Canvas()->Pixels(1, 1), clRed);
    // (3,0) lies in the column added by SetSize and reads white.
    EXPECT_EQ(picture.Canvas()->Pixels(3, 0), clWhite);
    picture.SetTransparent(true);

    TBitmap copy;
    // Assign copies the pixels and the transparent flag; assigning a metafile to a bitmap raises
    // EConvertError.
    copy.Assign(&picture);
    EXPECT_EQ(copy.Image(), picture.Image());
    EXPECT_TRUE(copy.Transparent());

    TMetafile metafile;
    EXPECT_THROW(copy.Assign(&metafile), EConvertError);
}

} // namespace
