/*
 * Tests the add-in's toolbar helpers against the host's command bars. They cover finding or making
 * the named bar, adding a drop-down and buttons, routing clicks to sink objects, and putting
 * pictures on buttons while leaving the clipboard as it was. A global GUI environment gives Qt its
 * application and clipboard. restartHost mimics a host that drops temporary controls but keeps
 * permanent bars in its store. Buttons are reached both through TOfficeCommandBarButton sinks and,
 * for picture and style, through a down-cast to the host's own button object.
 */
#include "addin/office/OfficeFixture.h"

#include "office/OfficeToolbar.h"

#include "host/model/CommandBars.h"

#include "support/GuiApplicationEnvironment.h"
#include "util/VekClipboard.h"
#include "vcl/Clipbrd.h"
#include "vcl/Graphics.h"
#include "vcl/System.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Registered during static initialisation, so the GUI application exists before any test touches
// the clipboard or images.
const auto* const g_gui =
    ::testing::AddGlobalTestEnvironment(new testsupport::GuiApplicationEnvironment);

// Used as bar name, drop-down caption and tag. Its surrounding spaces are part of it, since bar
// lookup is exact.
constexpr const char16_t* kBar = u" Moravelix ";

class ToolbarTest : public OfficeFixture {
protected:
    // The add-in's view of the mail program's Application.
    OleVariant app() { return OleVariant(static_cast<IDispatch*>(application())); }

    // A raw pointer into the context; it refers to a different object after restartHost.
    mailhost::CommandBarsObject* bars() { return m_context->commandBars(); }

    // The host closes: temporary controls go, permanent bars are kept in
    // the store; then it starts again on the same store.
    void restartHost() {
        // Temporary controls are removed before closeHost, so only permanent bars reach the host
        // reopened on the same store.
        bars()->removeTemporary();
        closeHost();
        openHost(true);
    }

    // Reads one BSTR property through a member pointer such as get_Caption or get_Tag.
    static std::u16string text(HRESULT (CommandBarControl::*get)(BSTR*), CommandBarControl* c) {
        BSTR value;
        EXPECT_EQ((c->*get)(&value), S_OK);
        return value;
    }

    // The button's Click as the host raises it, with CancelDefault passed by
    // reference so that the test sees what the sinks made of it.
    static bool click(_CommandBarButton* button) {
        ComPtr<IConnectionPointContainer> container;
        EXPECT_EQ(ComPtr<IUnknown>(button).As(&container), S_OK);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(
            container->FindConnectionPoint(DIID__CommandBarButtonEvents, point.GetAddressOf()),
            S_OK);
        VARIANT_BOOL cancelDefault = VARIANT_FALSE;
        // The cast takes the point as the host's ConnectionPoint, whose Fire accepts a
        // by-reference argument. This bypasses Execute, so CancelDefault can be read after the
        // sinks ran.
        static_cast<ConnectionPoint*>(point.Get())
            ->Fire(DISPID_CommandBarButtonEvents_Click,
                   {VariantFromDispatch(button), VariantByRef(&cancelDefault)});
        return cancelDefault != VARIANT_FALSE;
    }
};

TEST_F(ToolbarTest, ThePermanentBarIsFoundAgainAndItsControlsAreNew) {
    ComPtr<CommandBar> bar;
    FindOrCreateCommandBar(app(), kBar, bar);
    ASSERT_TRUE(bar);
    VARIANT_BOOL visible = VARIANT_FALSE;
    bar->get_Visible(&visible);
    // On first start the bar is made visible, with kBar as its local name.
    EXPECT_EQ(visible, VARIANT_TRUE);
    BSTR local;
    bar->get_NameLocal(&local);
    EXPECT_EQ(local, kBar);
    ComPtr<CommandBarPopup> popup;
    AddPopupControl(app(), kBar, kBar, popup);
    auto scan = AddCommandBarButton(OleVariant(popup), u"Scan active folder", true, nullptr);
    // The bar count after the first start; the restart must find the stored bar rather than add
    // another.
    const std::size_t barsAtFirstStart = bars()->bars().size();

    restartHost();
    ComPtr<CommandBar> again;
    FindOrCreateCommandBar(app(), kBar, again);
    ASSERT_TRUE(again);
    EXPECT_EQ(bars()->bars().size(), barsAtFirstStart);
    LONG index = 0;
    again->get_Index(&index);
    // Index is 1-based into the host's list of bars.
    EXPECT_EQ(bars()->bars()[static_cast<std::size_t>(index - 1)]->name(), kBar);
    ComPtr<CommandBarControls> controls;
    again->get_Controls(controls.GetAddressOf());
    LONG count = -1;
    controls->get_Count(&count);
    EXPECT_EQ(count, 0); // the drop-down of the first start was temporary

    ComPtr<CommandBarPopup> newPopup;
    // A drop-down added after the restart is new and visible, with kBar as both caption and tag.
    AddPopupControl(app(), kBar, kBar, newPopup);
    controls->get_Count(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(text(&CommandBarControl::get_Caption, newPopup.Get()), kBar);
    EXPECT_EQ(text(&CommandBarControl::get_Tag, newPopup.Get()), kBar);
    VARIANT_BOOL popupVisible = VARIANT_FALSE;
    newPopup->get_Visible(&popupVisible);
    EXPECT_EQ(popupVisible, VARIANT_TRUE);
}

TEST_F(ToolbarTest, OfTwoBarsWithTheNameTheLastIsTaken) {
    ComPtr<_CommandBars> collection(bars());
    ComPtr<CommandBar> first, second;
    ASSERT_EQ(collection->Add(VariantFromString(kBar), VariantMissing(), VariantMissing(),
                              VariantFromBool(true), first.GetAddressOf()),
              S_OK);
    ASSERT_EQ(collection->Add(VariantFromString(u"Other"), VariantMissing(), VariantMissing(),
                              VariantFromBool(true), second.GetAddressOf()),
              S_OK);
    // ReleaseAndGetAddressOf drops the "Other" bar, so second now holds the later of the two kBar
    // bars.
    ASSERT_EQ(collection->Add(VariantFromString(kBar), VariantMissing(), VariantMissing(),
                              VariantFromBool(true), second.ReleaseAndGetAddressOf()),
              S_OK);
    const std::size_t count = bars()->bars().size();
    ComPtr<CommandBar> found;
    FindOrCreateCommandBar(app(), kBar, found);
    EXPECT_TRUE(IsSameComObject(found.Get(), second.Get()));
    EXPECT_EQ(bars()->bars().size(), count);
    // The name is compared exactly.
    FindOrCreateCommandBar(app(), u"moravelix", found);
    EXPECT_EQ(bars()->bars().size(), count + 1);
}

TEST_F(ToolbarTest, WithoutExplorerOrBarTheHelpersFail) {
    ComPtr<CommandBarPopup> popup;
    // Adding a drop-down to a missing bar throws, and so does finding a bar once the explorer is
    // closed.
    EXPECT_THROW(AddPopupControl(app(), u"No such bar", u"x", popup), EOleSysError);
    m_app->closeExplorer();
    ComPtr<CommandBar> bar;
    EXPECT_THROW(FindOrCreateCommandBar(app(), kBar, bar), EOleSysError);
}

TEST_F(ToolbarTest, ButtonsGetCaptionGroupAndTagsFromTheUnseededGenerator) {
    ComPtr<CommandBar> bar;
    FindOrCreateCommandBar(app(), kBar, bar);
    // A tag is the caption, "_" and a number from the generator, so reseeding to 0 fixes the
    // expected tags, starting with Info_0.
    SetRandSeed(0); // as after the module was loaded
    auto first = AddCommandBarButton(OleVariant(bar), u"Info", true, nullptr);
    auto second = AddCommandBarButton(OleVariant(bar), u"Info", false, nullptr);
    EXPECT_EQ(text(&CommandBarControl::get_Tag, first->Button.Get()), u"Info_0");
    EXPECT_EQ(text(&CommandBarControl::get_Tag, second->Button.Get()), u"Info_67387906");
    EXPECT_EQ(text(&CommandBarControl::get_Caption, first->Button.Get()), u"Info");
    VARIANT_BOOL group = VARIANT_FALSE;
    // The third argument of AddCommandBarButton becomes BeginGroup: true on the first button,
    // false on the second.
    first->Button->get_BeginGroup(&group);
    EXPECT_EQ(group, VARIANT_TRUE);
    second->Button->get_BeginGroup(&group);
    EXPECT_EQ(group, VARIANT_FALSE);
    VARIANT_BOOL visible = VARIANT_FALSE;
    second->Button->get_Visible(&visible);
    EXPECT_EQ(visible, VARIANT_TRUE);
    EXPECT_EQ(first->DefaultInterface() != nullptr, true);
}

TEST_F(ToolbarTest, ClicksReachTheHandlerAndCancelDefaultComesBack) {
    ComPtr<CommandBar> bar;
    FindOrCreateCommandBar(app(), kBar, bar);
    struct Case {
        const char* name;
        bool handler;
        bool cancel;
    };
    const Case cases[] = {
        {"handler cancels the default", true, true},
        {"handler leaves the default", true, false},
        {"no handler", false, false},
    };
    // Each case adds its own button, so handlers from earlier cases sit on other buttons and are
    // not called.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        TOfficeCommandBarButton* sender = nullptr;
        bool sameButton = false;
        // Left empty in the no-handler case, where the click must leave CancelDefault false.
        TCommandBarButtonClick handler;
        if (c.handler) {
            handler = [&](TOfficeCommandBarButton* Sender, _CommandBarButton* Ctrl,
                          bool& CancelDefault) {
                ++calls;
                sender = Sender;
                sameButton = IsSameComObject(Ctrl, Sender->Button.Get());
                EXPECT_FALSE(CancelDefault);
                CancelDefault = c.cancel;
            };
        }
        auto button = AddCommandBarButton(OleVariant(bar), u"Options", false, handler);
        EXPECT_EQ(click(button->Button.Get()), c.cancel);
        EXPECT_EQ(calls, c.handler ? 1 : 0);
        if (c.handler) {
            EXPECT_EQ(sender, button.get());
            EXPECT_TRUE(sameButton);
        }
        // The host's own click reaches the handler too.
        ASSERT_EQ(button->Button->Execute(), S_OK);
        // Execute raises the same Click, so with a handler the count reaches 2, and without one it
        // stays 0.
        EXPECT_EQ(calls, c.handler ? 2 : 0);
    }
}

TEST_F(ToolbarTest, AFreedSinkHearsNoMoreClicks) {
    ComPtr<CommandBar> bar;
    FindOrCreateCommandBar(app(), kBar, bar);
    int calls = 0;
    auto sink =
        AddCommandBarButton(OleVariant(bar), u"Help", false,
                            [&](TOfficeCommandBarButton*, _CommandBarButton*, bool&) { ++calls; });
    // The COM button is kept alive apart from its sink. Destroying the sink must disconnect it, so
    // Execute on the surviving button reaches no handler.
    ComPtr<_CommandBarButton> button = sink->Button;
    sink.reset();
    ASSERT_EQ(button->Execute(), S_OK);
    EXPECT_EQ(calls, 0);
}

TEST_F(ToolbarTest, SetVisibleSwallowsErrors) {
    ComPtr<CommandBar> bar;
    FindOrCreateCommandBar(app(), kBar, bar);
    auto button = AddCommandBarButton(OleVariant(bar), u"Cancel Scan", false, nullptr);
    // SetVisible writes through to the button. After Delete it is called again and must not throw.
    button->SetVisible(false);
    VARIANT_BOOL visible = VARIANT_TRUE;
    button->Button->get_Visible(&visible);
    EXPECT_EQ(visible, VARIANT_FALSE);
    ASSERT_EQ(button->Button->Delete(VariantMissing()), S_OK);
    EXPECT_NO_THROW(button->SetVisible(true));
}

// What the clipboard holds, in the formats a snapshot keeps.
struct ClipboardContents {
    std::string text;
    std::string richText;
    QImage image;
    // Images are compared as RGB32, so a format change made by the clipboard does not count as a
    // difference.
    bool operator==(const ClipboardContents& other) const {
        return text == other.text && richText == other.richText &&
               image.convertToFormat(QImage::Format_RGB32) ==
                   other.image.convertToFormat(QImage::Format_RGB32);
    }
};

ClipboardContents clipboardNow() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ClipboardContents c;
    if (data != nullptr) {
        if (data->hasText()) {
            c.text = data->text().toStdString();
        }
        // Rich text is read as the raw text/rtf bytes, empty when absent.
        c.richText = data->data("text/rtf").toStdString();
        if (data->hasImage()) {
            c.image = qvariant_cast<QImage>(data->imageData());
        }
    }
    return c;
}

void setClipboard(const ClipboardContents& c) {
    // Only non-empty parts are set, so the "nothing" case leaves a clipboard with no formats.
    // QClipboard takes ownership of the QMimeData.
    auto* data = new QMimeData;
    if (!c.text.empty()) {
        data->setText(QString::fromStdString(c.text));
    }
    if (!c.richText.empty()) {
        data->setData("text/rtf", QByteArray::fromStdString(c.richText));
    }
    if (!c.image.isNull()) {
        data->setImageData(c.image);
    }
    QGuiApplication::clipboard()->setMimeData(data);
}

TEST_F(ToolbarTest, SetButtonFacePastesThePictureAndKeepsTheClipboard) {
    ComPtr<CommandBar> bar;
    FindOrCreateCommandBar(app(), kBar, bar);
    QImage userPicture(4, 3, QImage::Format_RGB32);
    userPicture.fill(qRgb(10, 200, 30));
    struct Case {
        const char* name;
        ClipboardContents before;
    };
    const Case cases[] = {
        {"text", {"copied text", "", QImage()}},
        {"text and rich text", {"copied text", "{\\rtf1 copied}", QImage()}},
        {"a bitmap", {"", "", userPicture}},
        {"text, rich text and a bitmap", {"all", "{\\rtf1 all}", userPicture}},
        {"nothing", {"", "", QImage()}},
    };
    const std::vector<std::pair<std::string, std::string>> pictures = {
        {"SCAN", "Scan active folder"},
        {"CANCEL", "Cancel Scan"},
        {"Black", "To Blacklist"},
        {"White", "To Whitelist"},
        {"OPTIONS", "Options"},
        {"HELP", "Help"},
        {"INFO", "Info"},
        {"PERF", "Performance"},
        {"SA", "SpamAssassin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [resource, caption] : pictures) {
            SCOPED_TRACE(resource);
            setClipboard(c.before);
            // Read back after setting, so before holds what the clipboard actually has rather than
            // what was asked for.
            const ClipboardContents before = clipboardNow();
            auto sink = AddCommandBarButton(OleVariant(bar), AnsiToWide(caption), false, nullptr);
            // Must leave the clipboard as it found it, whatever the earlier contents were.
            SetButtonFace(resource, sink.get());
            EXPECT_EQ(clipboardNow(), before);

            // Down-cast to the host's button object, which is where picture and style are read
            // here.
            auto* button = dynamic_cast<mailhost::CommandBarButtonObject*>(
                static_cast<CommandBarControl*>(sink->Button.Get()));
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->hasPicture());
            EXPECT_EQ(button->style(), msoButtonIconAndCaption);
            TBitmap expected;
            // The expected picture is loaded by the same resource name from the module that
            // contains SetButtonFace.
            expected.LoadFromResourceName(
                ModuleFromAddress(reinterpret_cast<const void*>(&SetButtonFace)), resource);
            const QImage face = button->picture().convertToFormat(QImage::Format_RGB32);
            // Faces are 16 by 16 pixels.
            ASSERT_EQ(face.size(), QSize(16, 16));
            // Pixels in the picture's transparent colour, taken from pixel (0,15), must show as
            // the opaque button-face colour; every other pixel must match exactly.
            const QRgb buttonFace = ColorToQRgb(clBtnFace) | 0xFF000000u;
            const QRgb transparent = expected.Image().pixel(0, 15);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const QRgb drawn = expected.Image().pixel(x, y);
                    EXPECT_EQ(face.pixel(x, y), drawn == transparent ? buttonFace : drawn)
                        << x << "," << y;
                }
            }
        }
    }
}

TEST_F(ToolbarTest, AMissingPictureLeavesButtonAndClipboardAlone) {
    ComPtr<CommandBar> bar;
    FindOrCreateCommandBar(app(), kBar, bar);
    auto sink = AddCommandBarButton(OleVariant(bar), u"Info", false, nullptr);
    SetButtonFace("INFO", sink.get());
    auto* button = dynamic_cast<mailhost::CommandBarButtonObject*>(
        static_cast<CommandBarControl*>(sink->Button.Get()));
    ASSERT_NE(button, nullptr);
    // Picture and style are put in a known state first, so the failing call can be seen to change
    // neither.
    const QImage before = button->picture();
    ASSERT_EQ(sink->Button->put_Style(msoButtonCaption), S_OK);
    setClipboard({"keep me", "{\\rtf1 keep}", QImage()});
    const ClipboardContents clipboard = clipboardNow();
    // An unknown name throws EResNotFound with the name in its message, and leaves clipboard,
    // picture and style untouched.
    try {
        SetButtonFace("NO_SUCH_PICTURE", sink.get());
        FAIL() << "no error";
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), "Resource NO_SUCH_PICTURE not found");
    }
    EXPECT_EQ(clipboardNow(), clipboard);
    EXPECT_EQ(button->picture(), before);
    EXPECT_EQ(button->style(), msoButtonCaption);
}

} // namespace
