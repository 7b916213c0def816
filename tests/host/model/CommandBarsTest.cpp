/*
 * Tests CommandBarsObject, the collection of command bars and controls that add-ins build, and the
 * file its permanent bars are saved to. A bars object is made on a file path and changed through
 * late-bound OleVariant calls or the C++ interfaces. A second object on the same path must then
 * read back the same tree, and the describe text serves as that tree's comparable form. Temporary
 * bars and controls, and everything inside a temporary drop-down, are removed before the save at
 * host close. Further tests cover clicks reaching advised sinks, older and damaged files, lookup
 * by index and name, and the change listener.
 */
#include "host/model/CommandBars.h"

#include "support/GuiApplicationEnvironment.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include "vcl/OleVariant.h"
#include "win/TextConv.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

using namespace mailhost;

namespace {

// PasteFace reads the clipboard, which needs the application object.
const auto* const g_gui =
    ::testing::AddGlobalTestEnvironment(new testsupport::GuiApplicationEnvironment);

class CommandBarsTest : public ::testing::Test {
protected:
    // The file lives in the isolated environment's root, so each test starts without saved bars.
    std::string file() const { return (m_env.root() / "commandbars").string(); }

    // OleVariant wraps the object for calls by member name with positional or named arguments.
    static OleVariant asVariant(IDispatch* object) { return OleVariant(object); }

    // What the host does when it closes.
    static void closeHost(CommandBarsObject& bars) {
        bars.removeTemporary();
        std::string error;
        // An ASSERT in a void helper returns only from the helper, so the calling test goes on but
        // is marked failed.
        ASSERT_TRUE(bars.save(&error)) << error;
    }

    static std::string describe(const CommandBarsObject& bars) {
        std::ostringstream out;
        bars.describe(out);
        return out.str();
    }

    // Calls the C++ Add with only a name and Temporary, leaving Position and MenuBar missing. The
    // new bar is taken from bars().back(), which assumes that Add appends.
    static CommandBarObject* addBar(CommandBarsObject& bars, const std::u16string& name,
                                    bool temporary) {
        ComPtr<CommandBar> bar;
        EXPECT_EQ(S_OK, bars.Add(VariantFromString(name), VariantMissing(), VariantMissing(),
                                 VariantFromBool(temporary), bar.GetAddressOf()));
        // Taking the bar from bars() gives the concrete CommandBarObject rather than the returned
        // interface.
        return bars.bars().back().Get();
    }

    static ComPtr<CommandBarButtonObject> addButton(CommandBarObject& bar, bool temporary) {
        ComPtr<CommandBarControl> control;
        // A Before of 0 appends the control at the end.
        EXPECT_EQ(S_OK, bar.addControl(msoControlButton, 0, temporary, control.GetAddressOf()));
        // The downcast gives null if the added control were not a button.
        return ComPtr<CommandBarButtonObject>(dynamic_cast<CommandBarButtonObject*>(control.Get()));
    }

    // A drop-down's own bar; the drop-down is owned by bar.
    static CommandBarObject* addPopup(CommandBarObject& bar, const std::u16string& caption,
                                      bool temporary) {
        ComPtr<CommandBarControl> control;
        EXPECT_EQ(S_OK, bar.addControl(msoControlPopup, 0, temporary, control.GetAddressOf()));
        control->put_Caption(caption);
        // The popup's own bar is where its children go; it remains owned by the popup control.
        return dynamic_cast<CommandBarPopupObject*>(control.Get())->popupBar();
    }

    testsupport::IsolatedEnvironment m_env;
    std::ostringstream m_errors;
};

// Records button clicks and sets CancelDefault as told.
class ClickSink final : public ComObject<IDispatch> {
public:
    // m_cancel decides whether Invoke sets CancelDefault.
    explicit ClickSink(bool cancel) : m_cancel(cancel) {}
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // COM passes arguments in reverse order, so rgvarg[1] is the clicked control and rgvarg[0] the
    // by-reference CancelDefault flag. The sink counts each call and keeps the control it was
    // given.
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        ++clicks;
        EXPECT_EQ(DISPID_CommandBarButtonEvents_Click, member);
        EXPECT_EQ(2u, params->cArgs);
        ctrl = params->rgvarg[1].pdispVal;
        EXPECT_EQ(VT_BOOL | VT_BYREF, params->rgvarg[0].vt);
        if (m_cancel) {
            *params->rgvarg[0].pboolVal = VARIANT_TRUE;
        }
        return S_OK;
    }
    int clicks = 0;
    ComPtr<IDispatch> ctrl;

protected:
    // Returning this IDispatch for the button events IID lets the sink answer for that
    // dispinterface, not only for IDispatch.
    bool QueryExtraInterface(REFIID iid, void** object) override {
        if (iid == DIID__CommandBarButtonEvents) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return false;
    }

private:
    bool m_cancel;
};

TEST_F(CommandBarsTest, PermanentBarsComeBackTemporaryThingsDoNot) {
    {
        ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file());
        OleVariant v = asVariant(bars.Get());
        OleVariant kept =
            v.Call("Add", {}, {{"Name", " Moravelix "}, {"Position", 1}, {"Temporary", false}});
        kept.Set("Visible", true);
        kept.Set("NameLocal", "Local name");
        // Positional Add: name, Position, MenuBar and Temporary, so Scratch and its button are
        // temporary.
        OleVariant scratch = v.Call("Add", {"Scratch", 1, false, true});
        scratch.Get("Controls").Call("Add", {msoControlButton}).Set("Caption", "On a scratch bar");
        OleVariant popup =
            kept.Get("Controls").Call("Add", {}, {{"Type", msoControlPopup}, {"Temporary", true}});
        popup.Set("Caption", "Temporary menu");
        // Permanent, but inside a temporary drop-down: goes with it.
        popup.Get("Controls").Call("Add", {msoControlButton}).Set("Caption", "Inside");
        kept.Get("Controls").Call("Add", {msoControlButton}).Set("Caption", "Kept");
        kept.Get("Controls")
            .Call("Add", {}, {{"Type", msoControlButton}, {"Temporary", true}})
            .Set("Caption", "Gone");
        // Both bars exist before closing.
        EXPECT_EQ(2, v.Get("Count").AsInteger());
        closeHost(*bars);
    }
    // This object gets m_errors so that any trouble reading the file shows up as text.
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file(), &m_errors);
    OleVariant v = asVariant(bars.Get());
    // Only the permanent bar returns. Of its controls only "Kept" survives: "Gone" was temporary,
    // and the temporary popup took its permanent "Inside" button with it.
    ASSERT_EQ(1, v.Get("Count").AsInteger());
    OleVariant bar = v.Get("Item", {" Moravelix "});
    EXPECT_TRUE(bar.Get("Visible").AsBool());
    EXPECT_EQ("Local name", bar.Get("NameLocal").AsString());
    ASSERT_EQ(1, bar.Get("Controls").Get("Count").AsInteger());
    EXPECT_EQ("Kept", bar.Get("Controls").Get("Item", {1}).Get("Caption").AsString());
    // A lookup of a missing name fails, and OleVariant turns the failure into a C++ exception.
    EXPECT_THROW(v.Get("Item", {"Scratch"}), std::exception);
    EXPECT_EQ("", m_errors.str());
}

// One button's properties to save and restore; face is the fill colour of a pasted picture.
struct ButtonCase {
    const char16_t* caption;
    const char16_t* tag;
    const char16_t* tooltip;
    bool visible;
    bool beginGroup;
    LONG style;
    Qt::GlobalColor face; // Qt::transparent: no picture
};

// Texts with what the file has to escape or keep: tabs, line ends,
// backslashes, "=", blanks at the ends, non-ASCII, empty.
const ButtonCase kButtons[] = {
    {u"Scan", u"MORAVELIX_SCAN", u"Checks the selected mail", true, false, msoButtonIconAndCaption,
     Qt::blue},
    {u"Tab\there", u"line\nbreak", u"back\\slash \\t and a=b", false, true, msoButtonCaption,
     Qt::transparent},
    {u"  Prüfen ✓  ", u"", u"", true, true, msoButtonIcon, Qt::red},
    {u"", u"=", u"\r\n", false, false, msoButtonAutomatic, Qt::transparent},
};

TEST_F(CommandBarsTest, PermanentControlsComeBackWithTheirPropertiesAndPicture) {
    std::vector<QImage> faces;
    {
        ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file());
        CommandBarObject* bar = addBar(*bars, u"Moravelix", false);
        for (const ButtonCase& c : kButtons) {
            ComPtr<CommandBarButtonObject> button = addButton(*bar, false);
            button->put_Caption(c.caption);
            button->put_Tag(c.tag);
            button->put_TooltipText(c.tooltip);
            button->put_Visible(c.visible ? VARIANT_TRUE : VARIANT_FALSE);
            button->put_BeginGroup(c.beginGroup ? VARIANT_TRUE : VARIANT_FALSE);
            ASSERT_EQ(S_OK, button->put_Style(c.style));
            QImage face;
            if (c.face != Qt::transparent) {
                // A 16x16 ARGB picture with one half-transparent pixel at (3,5), so the round trip
                // must keep alpha as well as colour.
                face = QImage(16, 16, QImage::Format_ARGB32);
                face.fill(c.face);
                face.setPixelColor(3, 5, QColor(10, 20, 30, 128));
                QGuiApplication::clipboard()->setImage(face);
                // PasteFace takes its picture from the clipboard, so the clipboard is set just
                // before the call.
                ASSERT_EQ(S_OK, button->PasteFace());
            }
            // A null QImage stands for no picture and keeps faces aligned with kButtons by index.
            faces.push_back(face);
        }
        closeHost(*bars);
    }
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file(), &m_errors);
    ASSERT_EQ(1u, bars->bars().size());
    const std::vector<ControlNode*> restored = bars->bars()[0]->controls();
    // Controls come back one per case, in the order they were added.
    ASSERT_EQ(std::size(kButtons), restored.size());
    for (std::size_t i = 0; i < restored.size(); ++i) {
        const ButtonCase& c = kButtons[i];
        SCOPED_TRACE(Utf16ToUtf8(c.caption));
        auto* button = dynamic_cast<CommandBarButtonObject*>(restored[i]);
        ASSERT_NE(nullptr, button);
        EXPECT_EQ(c.caption, button->caption);
        EXPECT_EQ(c.tag, button->tag);
        EXPECT_EQ(c.tooltip, button->tooltip);
        EXPECT_EQ(c.visible, button->visible);
        EXPECT_EQ(c.beginGroup, button->beginGroup);
        EXPECT_EQ(c.style, button->style());
        EXPECT_FALSE(button->temporary);
        // hasPicture must match exactly whether a face was pasted for this case.
        ASSERT_EQ(!faces[i].isNull(), button->hasPicture());
        if (!faces[i].isNull()) {
            // Converting both images to ARGB32 compares pixels whatever format each is stored in.
            EXPECT_EQ(faces[i].convertToFormat(QImage::Format_ARGB32),
                      button->picture().convertToFormat(QImage::Format_ARGB32));
        }
    }
    EXPECT_EQ("", m_errors.str());
}

TEST_F(CommandBarsTest, NestedDropDownsKeepTheirOrder) {
    std::string before;
    {
        ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file());
        CommandBarObject* bar = addBar(*bars, u"Menus", false);
        addButton(*bar, false)->put_Caption(u"First");
        CommandBarObject* outer = addPopup(*bar, u"Outer", false);
        addButton(*outer, false)->put_Caption(u"Outer 1");
        // This temporary button is dropped at close and so is absent from the expected text.
        addButton(*outer, true)->put_Caption(u"Outer temporary");
        CommandBarObject* inner = addPopup(*outer, u"Inner", false);
        addButton(*inner, false)->put_Caption(u"Inner 1");
        addPopup(*inner, u"Innermost (empty)", false);
        addButton(*inner, false)->put_Caption(u"Inner 2");
        addButton(*outer, false)->put_Caption(u"Outer 2");
        addButton(*bar, false)->put_Caption(u"Last");
        // Inserted before "First" through Before=1.
        ComPtr<CommandBarControl> front;
        // A Before of 1 puts the new control first, ahead of "First".
        ASSERT_EQ(S_OK, bar->addControl(msoControlButton, 1, false, front.GetAddressOf()));
        front->put_Caption(u"Front");
        addBar(*bars, u"Second bar", false);
        closeHost(*bars);
        // describe after closeHost shows exactly what the file must reproduce.
        before = describe(*bars);
    }
    // Each nesting level adds two spaces. The bars show visible=0 because nothing made them
    // visible, and the empty innermost popup is still kept.
    EXPECT_EQ("bar\t\"Menus\"\tvisible=0\tpermanent\n"
              "  button\t\"Front\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=0\n"
              "  button\t\"First\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=0\n"
              "  popup\t\"Outer\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=0\n"
              "    button\t\"Outer 1\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=0\n"
              "    popup\t\"Inner\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=0\n"
              "      button\t\"Inner 1\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=0\n"
              "      popup\t\"Innermost (empty)\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\t"
              "picture=0\n"
              "      button\t\"Inner 2\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=0\n"
              "    button\t\"Outer 2\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=0\n"
              "  button\t\"Last\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=0\n"
              "bar\t\"Second bar\"\tvisible=0\tpermanent\n",
              before);
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file(), &m_errors);
    // Reading the file must rebuild the identical tree, with the same order at every level.
    EXPECT_EQ(before, describe(*bars));
    EXPECT_EQ("", m_errors.str());
}

TEST_F(CommandBarsTest, ChangesAreSavedAsTheyHappenAndAtomically) {
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file());
    CommandBarObject* bar = addBar(*bars, u"Bar", false);
    CommandBarObject* menu = addPopup(*bar, u"Menu", false);
    ComPtr<CommandBarButtonObject> button = addButton(*menu, false);
    button->put_Caption(u"Before");
    button->put_Caption(u"After");
    ComPtr<CommandBarButtonObject> gone = addButton(*bar, false);
    gone->put_Caption(u"Deleted");
    // The deleted control must not reach the file.
    gone->Delete(VariantMissing());
    // No close: as if the host had died here.
    const std::string saved = describe(*bars);
    // A second object reads the file without any close or explicit save, so each change must
    // already have been written.
    ComPtr<CommandBarsObject> again = MakeComObject<CommandBarsObject>(file(), &m_errors);
    EXPECT_EQ(saved, describe(*again));
    EXPECT_NE(std::string::npos, saved.find("\"After\""));
    EXPECT_EQ(std::string::npos, saved.find("\"Deleted\""));
    // Nothing is left beside the file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_env.root().path())) {
        names.push_back(entry.path().filename().string());
    }
    // Only names that start with "commandbars." are counted, which leaves out the file itself.
    EXPECT_EQ(0, std::count_if(names.begin(), names.end(),
                               [](const std::string& n) { return n.starts_with("commandbars."); }));
}

TEST_F(CommandBarsTest, AFailingSaveIsReportedOnce) {
    // The parent folder does not exist, so every save fails.
    const std::string missing = (m_env.root() / "no-such-folder" / "commandbars").string();
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(missing, &m_errors);
    CommandBarObject* bar = addBar(*bars, u"Bar", false);
    // Several changes each try to save, yet the error stream gets one line.
    addButton(*bar, false)->put_Caption(u"Changed");
    const std::string text = m_errors.str();
    EXPECT_NE(std::string::npos, text.find("cannot save the command bars")) << text;
    EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n')) << text;
    std::string error;
    // An explicit save still fails, and its error text names the path.
    EXPECT_FALSE(bars->save(&error));
    EXPECT_NE(std::string::npos, error.find(missing)) << error;
}

TEST_F(CommandBarsTest, DamagedOrForeignFilesAreReportedOnceAndIgnored) {
    // A valid header and one bar in the current format; most cases append one bad line to it.
    const std::string good = "mailhost-commandbars 2\n"
                             "bar\tname=Bar\tlocal=Bar\tvisible=1\tposition=1\n";
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11)},
        {"foreign text", "[Toolbars]\nMoravelix=1\n"},
        {"newer format", "mailhost-commandbars 3\nbar\tname=Bar\n"},
        {"control before any bar", "mailhost-commandbars 2\n  button\tcaption=A\n"},
        {"odd indentation", good + "   button\tcaption=A\n"},
        {"skipped level", good + "    button\tcaption=A\n"},
        {"below a button", good + "  button\tcaption=A\n    button\tcaption=B\n"},
        {"unknown kind", good + "  slider\tcaption=A\n"},
        {"field without value", good + "  button\tcaption\n"},
        {"bad flag", good + "  button\tvisible=yes\n"},
        {"bad style", good + "  button\tstyle=99\n"},
        {"bad number", good + "  button\tface=12x\n"},
        {"bad picture", good + "  button\tpicture=!!notbase64!!\n"},
        {"picture that is no image", good + "  button\tpicture=aGVsbG8=\n"},
        {"bar without name", good + "bar\tvisible=1\n"},
        {"truncated first format", "bar\t1\t1\tBar\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(file(), c.content);
        std::ostringstream errors;
        ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file(), &errors);
        // Any fault makes the whole file ignored, so no bar is loaded, not even a valid first one.
        EXPECT_TRUE(bars->bars().empty());
        const std::string text = errors.str();
        EXPECT_NE(std::string::npos, text.find("ignoring the command bar file " + file())) << text;
        EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n')) << text;
        // Kept aside for a look; the next start is quiet and saves work.
        EXPECT_EQ(c.content, testsupport::readFile(file() + ".damaged"));
        EXPECT_FALSE(std::filesystem::exists(file()));
        // The next change saves a fresh file, which a third object reads without any message.
        addBar(*bars, u"New", false);
        std::ostringstream quiet;
        ComPtr<CommandBarsObject> again = MakeComObject<CommandBarsObject>(file(), &quiet);
        EXPECT_EQ(1u, again->bars().size());
        EXPECT_EQ("", quiet.str());
        // Clears the path for the next case; that case expects its own content in .damaged, so the
        // move must replace an older copy.
        std::filesystem::remove(file());
    }
}

TEST_F(CommandBarsTest, OlderAndTolerableFilesAreRead) {
    const struct {
        const char* what;
        std::string content;
        std::string described;
    } cases[] = {
        {"empty", "", ""},
        {"first format", "bar\t1\t1\tOld\\tbar\tLocal\nbar\t0\t2\tOther\tOther\n",
         "bar\t\"Old\tbar\"\tvisible=1\tpermanent\nbar\t\"Other\"\tvisible=0\tpermanent\n"},
        {"unknown keys, missing ones, blank lines, CRLF",
         "mailhost-commandbars 2\r\n\r\nbar\tname=Bar\tcolour=red\r\n  popup\r\n"
         "    button\tcaption=B\tshape=round\r\n",
         "bar\t\"Bar\"\tvisible=0\tpermanent\n"
         "  popup\t\"\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=0\n"
         "    button\t\"B\"\ttag=\"\"\ttooltip=\"\"\tvisible=1\tgroup=0\tpicture=0\n"},
    };
    // The first format has no header line: tab-separated visibility, a number, the name with \t
    // escaping a tab, and the local name. In the current format unknown keys are skipped, missing
    // keys take defaults (bars invisible, controls visible), and blank lines and CRLF are
    // accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(file(), c.content);
        std::ostringstream errors;
        ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file(), &errors);
        EXPECT_EQ(c.described, describe(*bars));
        EXPECT_EQ("", errors.str());
        // A readable file is never moved aside.
        EXPECT_FALSE(std::filesystem::exists(file() + ".damaged"));
    }
    // The first format's local name survives into the current one.
    testsupport::writeFile(file(), "bar\t1\t1\tOld\tLocal\n");
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file());
    // Saving rewrites the first-format file in the current format.
    ASSERT_TRUE(bars->save());
    ComPtr<CommandBarsObject> again = MakeComObject<CommandBarsObject>(file(), &m_errors);
    ASSERT_EQ(1u, again->bars().size());
    // The local name read from the first format survives the rewrite.
    EXPECT_EQ(u"Local", again->bars()[0]->nameLocal());
    EXPECT_EQ("", m_errors.str());
}

TEST_F(CommandBarsTest, ARestoredButtonWithoutSinkClicksHarmlesslyUntilOneIsAdvised) {
    {
        ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file());
        CommandBarObject* bar = addBar(*bars, u"Bar", false);
        addButton(*addPopup(*bar, u"Menu", false), false)->put_Caption(u"Scan");
        closeHost(*bars);
    }
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file(), &m_errors);
    // findVisibleControl searches nested drop-downs by caption, here the button inside Menu.
    ControlNode* found = bars->findVisibleControl(u"Scan");
    ASSERT_NE(nullptr, found);
    // With no sink advised, a click still succeeds.
    EXPECT_EQ(S_OK, found->click());
    OleVariant button(
        static_cast<IDispatch*>(dynamic_cast<CommandBarButtonObject*>(found)->control()));
    // Execute through a late-bound call also succeeds with no sink.
    EXPECT_NO_THROW(button.Call("Execute"));

    ComPtr<ClickSink> sink = MakeComObject<ClickSink>(false);
    DWORD cookie = 0;
    // A sink advised on the restored button receives the next click.
    ASSERT_EQ(S_OK, ComAdvise(found->control(), DIID__CommandBarButtonEvents, sink.Get(), &cookie));
    EXPECT_EQ(S_OK, found->click());
    EXPECT_EQ(1, sink->clicks);
    ComUnadvise(found->control(), DIID__CommandBarButtonEvents, cookie);
}

TEST_F(CommandBarsTest, AnAddinFindingTheRestoredBarAddsItsControlsAfterThePermanentOnes) {
    {
        ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file());
        CommandBarObject* bar = addBar(*bars, u"Moravelix", false);
        addButton(*bar, false)->put_Caption(u"Permanent 1");
        addButton(*bar, false)->put_Caption(u"Permanent 2");
        // The previous start's temporary button is dropped at close.
        addButton(*bar, true)->put_Caption(u"Last start's");
        closeHost(*bars);
    }
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file(), &m_errors);
    OleVariant v = asVariant(bars.Get());
    // Found again by name rather than made anew.
    OleVariant bar = v.Get("Item", {"Moravelix"});
    OleVariant controls = bar.Get("Controls");
    // The add-in's temporary button goes after the two restored permanent ones.
    controls.Call("Add", {}, {{"Type", msoControlButton}, {"Temporary", true}})
        .Set("Caption", "This start's");
    EXPECT_EQ(1, v.Get("Count").AsInteger());
    ASSERT_EQ(3, controls.Get("Count").AsInteger());
    const char* const order[] = {"Permanent 1", "Permanent 2", "This start's"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(order[i], controls.Get("Item", {i + 1}).Get("Caption").AsString());
    }
}

TEST_F(CommandBarsTest, ClickReachesTheSinksAndCarriesCancelDefaultBack) {
    // An empty path, since this test looks only at events.
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(std::string());
    ComPtr<CommandBar> bar;
    ASSERT_EQ(S_OK, bars->Add(VariantFromString(u"Bar"), VariantMissing(), VariantMissing(),
                              VariantFromBool(true), bar.GetAddressOf()));
    ComPtr<CommandBarControls> controls;
    bar->get_Controls(controls.GetAddressOf());
    ComPtr<CommandBarControl> popupControl;
    ASSERT_EQ(S_OK,
              controls->Add(VariantFromInt(msoControlPopup), VariantMissing(), VariantMissing(),
                            VariantMissing(), VariantFromBool(true), popupControl.GetAddressOf()));
    // QueryFrom asks the generic control for the popup interface; a null result means it is not a
    // drop-down.
    ComPtr<CommandBarPopup> popup = ComPtr<CommandBarPopup>::QueryFrom(popupControl.Get());
    ASSERT_TRUE(popup);
    popup->put_Caption(u"Menu");
    ComPtr<CommandBarControls> inner;
    popup->get_Controls(inner.GetAddressOf());
    ComPtr<CommandBarControl> control;
    // With Type missing the default kind must be a button, which the _CommandBarButton query below
    // requires.
    ASSERT_EQ(S_OK, inner->Add(VariantMissing(), VariantMissing(), VariantMissing(),
                               VariantMissing(), VariantFromBool(true), control.GetAddressOf()));
    ComPtr<_CommandBarButton> button = ComPtr<_CommandBarButton>::QueryFrom(control.Get());
    ASSERT_TRUE(button);
    button->put_Caption(u"Scan");

    ComPtr<ClickSink> plain = MakeComObject<ClickSink>(false);
    ComPtr<ClickSink> canceller = MakeComObject<ClickSink>(true);
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(S_OK, ComAdvise(button.Get(), DIID__CommandBarButtonEvents, plain.Get(), &c1));
    // Two sinks on one button: one leaves CancelDefault alone, the other sets it, and both must be
    // called.
    ASSERT_EQ(S_OK, ComAdvise(button.Get(), DIID__CommandBarButtonEvents, canceller.Get(), &c2));

    // The host finds the control inside the drop-down by caption, visible only.
    ControlNode* found = bars->findVisibleControl(u"Scan");
    ASSERT_NE(nullptr, found);
    ASSERT_EQ(S_OK, found->click());
    EXPECT_EQ(1, plain->clicks);
    EXPECT_EQ(1, canceller->clicks);
    // The control passed to the sink is the same COM object as the button, compared by COM
    // identity rather than by pointer.
    EXPECT_TRUE(IsSameComObject(plain->ctrl.Get(), button.Get()));

    ComUnadvise(button.Get(), DIID__CommandBarButtonEvents, c1);
    // Execute fires the same click event. After plain is unadvised, only canceller counts it.
    button->Execute();
    EXPECT_EQ(1, plain->clicks);
    EXPECT_EQ(2, canceller->clicks);

    button->put_Visible(VARIANT_FALSE);
    // A hidden control is no longer found, even though it still exists.
    EXPECT_EQ(nullptr, bars->findVisibleControl(u"Scan"));
    // The sink holds the button it was clicked with; advised, the two would
    // keep each other alive.
    ComUnadvise(button.Get(), DIID__CommandBarButtonEvents, c2);
}

TEST_F(CommandBarsTest, PasteFaceTakesTheClipboardPictureOrFails) {
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(std::string());
    OleVariant bar = asVariant(bars.Get()).Call("Add", {"Bar"});
    OleVariant button = bar.Get("Controls").Call("Add", {msoControlButton});
    button.Set("Caption", "Pic");
    button.Set("TooltipText", "With a picture");
    button.Set("BeginGroup", true);

    QGuiApplication::clipboard()->clear();
    // With an empty clipboard PasteFace fails, which the late-bound call reports as an exception.
    EXPECT_THROW(button.Call("PasteFace"), std::exception);

    QImage face(16, 16, QImage::Format_RGB32);
    face.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(face);
    button.Set("Style", msoButtonIconAndCaption);
    // Pasting keeps the Style chosen before it.
    button.Call("PasteFace");
    EXPECT_EQ(msoButtonIconAndCaption, button.Get("Style").AsInteger());

    std::ostringstream out;
    bars->describe(out);
    // describe shows the tooltip, group=1 and picture=1 for the button.
    EXPECT_EQ("bar\t\"Bar\"\tvisible=0\tpermanent\n"
              "  button\t\"Pic\"\ttag=\"\"\ttooltip=\"With a picture\"\tvisible=1\tgroup=1\t"
              "picture=1\n",
              out.str());
}

TEST_F(CommandBarsTest, BarsAndControlsByIndexAndName) {
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(std::string());
    OleVariant v = asVariant(bars.Get());
    v.Call("Add", {"Same"});
    // Two bars may share a name; the second one's Index is 2, since indexes start at 1.
    OleVariant second = v.Call("Add", {"Same"});
    v.Call("Add", {"Other"});
    EXPECT_EQ(3, v.Get("Count").AsInteger());
    EXPECT_EQ(2, second.Get("Index").AsInteger());
    EXPECT_EQ("Other", v.Get("Item", {3}).Get("Name").AsString());
    // Index 4 is past the end of three bars.
    EXPECT_THROW(v.Get("Item", {4}), std::exception);
    EXPECT_THROW(v.Get("Item", {"Missing"}), std::exception);

    OleVariant controls = second.Get("Controls");
    controls.Call("Add", {msoControlButton}).Set("Caption", "B");
    // Inserted before the first control.
    controls.Call("Add", {}, {{"Type", msoControlButton}, {"Before", 1}}).Set("Caption", "A");
    EXPECT_EQ("A", controls.Get("Item", {1}).Get("Caption").AsString());
    // Item with a string finds a control by its caption.
    EXPECT_EQ("B", controls.Get("Item", {"B"}).Get("Caption").AsString());
    // An edit control is a kind that Add rejects.
    EXPECT_THROW(controls.Call("Add", {msoControlEdit}), std::exception);

    // Deleting a bar removes it from the collection.
    second.Call("Delete");
    EXPECT_EQ(2, v.Get("Count").AsInteger());
}

} // namespace

TEST_F(CommandBarsTest, EveryChangeReachesTheListenerButOnlyPermanentOnesAreSaved) {
    // Built directly on the file path; m_errors collects any save problem.
    CommandBarsObject bars(file(), &m_errors);
    int heard = 0;
    // The listener is called for every change, whether or not that change is saved.
    bars.setChangeListener([&] { ++heard; });
    // Returns the file text, or empty when no file exists, so a before-and-after comparison shows
    // whether a change was written.
    const auto saved = [&] {
        return std::filesystem::exists(file()) ? testsupport::readFile(file()) : std::string();
    };
    CommandBarObject* bar = addBar(bars, u"Bar", false);
    // A temporary popup holding a permanent button: changes to that button are not saved, since
    // the button goes with the popup.
    CommandBarObject* popup = addPopup(*bar, u"Menu", true);
    ComPtr<CommandBarButtonObject> inPopup = addButton(*popup, false);
    ComPtr<CommandBarButtonObject> onBar = addButton(*bar, true);
    ComPtr<CommandBarButtonObject> kept = addButton(*bar, false);
    static const struct {
        const char* name;
        std::function<void(CommandBarButtonObject&, CommandBarButtonObject&,
                           CommandBarButtonObject&)>
            change;
        bool saves;
    } cases[] = {
        {"a temporary button is hidden",
         [](auto&, auto& b, auto&) { b.put_Visible(VARIANT_FALSE); }, false},
        {"a temporary button gets a tooltip",
         [](auto&, auto& b, auto&) { b.put_TooltipText(u"tip"); }, false},
        {"a permanent button in a temporary drop-down is renamed",
         [](auto& a, auto&, auto&) { a.put_Caption(u"inside"); }, false},
        {"a permanent button is disabled",
         [](auto&, auto&, auto& c) { c.put_Enabled(VARIANT_FALSE); }, true},
        {"a permanent button starts a group",
         [](auto&, auto&, auto& c) { c.put_BeginGroup(VARIANT_TRUE); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard = 0;
        const std::string before = saved();
        // The lambdas receive inPopup, onBar and kept in that order.
        c.change(*inPopup, *onBar, *kept);
        EXPECT_EQ(1, heard);
        // Only changes to kept alter the file.
        EXPECT_EQ(c.saves, saved() != before);
    }
    heard = 0;
    onBar->Delete(VariantMissing());
    EXPECT_EQ(1, heard);
    heard = 0;
    addBar(bars, u"Other", true);
    EXPECT_EQ(1, heard);
    heard = 0;
    bars.removeTemporary();
    // removeTemporary may report more than one change, hence at least one.
    EXPECT_GE(heard, 1);
    // An empty listener stops notification; the caption change after it must still raise no error.
    bars.setChangeListener({});
    kept->put_Caption(u"unheard");
    EXPECT_TRUE(m_errors.str().empty()) << m_errors.str();
}
