#include "host/model/CommandBars.h"

#include "support/GuiApplicationEnvironment.h"
#include "support/TestEnvironment.h"

#include "vcl/OleVariant.h"
#include "win/TextConv.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace mailhost;

namespace {

// PasteFace reads the clipboard, which needs the application object.
const auto* const g_gui =
    ::testing::AddGlobalTestEnvironment(new testsupport::GuiApplicationEnvironment);

class CommandBarsTest : public ::testing::Test {
protected:
    std::string file() const { return (m_env.root() / "commandbars").string(); }

    static OleVariant asVariant(IDispatch* object) { return OleVariant(object); }

    testsupport::IsolatedEnvironment m_env;
};

// Records button clicks and sets CancelDefault as told.
class ClickSink final : public ComObject<IDispatch> {
public:
    explicit ClickSink(bool cancel) : m_cancel(cancel) {}
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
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
        v.Call("Add", {"Scratch", 1, false, true});
        kept.Get("Controls").Call("Add", {}, {{"Type", msoControlPopup}, {"Temporary", true}});
        kept.Get("Controls").Call("Add", {msoControlButton});
        EXPECT_EQ(2, v.Get("Count").AsInteger());
        bars->removeTemporary();
    }
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(file());
    OleVariant v = asVariant(bars.Get());
    ASSERT_EQ(1, v.Get("Count").AsInteger());
    OleVariant bar = v.Get("Item", {" Moravelix "});
    EXPECT_TRUE(bar.Get("Visible").AsBool());
    EXPECT_EQ("Local name", bar.Get("NameLocal").AsString());
    // Controls are not kept.
    EXPECT_EQ(0, bar.Get("Controls").Get("Count").AsInteger());
    EXPECT_THROW(v.Get("Item", {"Scratch"}), std::exception);
}

TEST_F(CommandBarsTest, ClickReachesTheSinksAndCarriesCancelDefaultBack) {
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
    ComPtr<CommandBarPopup> popup = ComPtr<CommandBarPopup>::QueryFrom(popupControl.Get());
    ASSERT_TRUE(popup);
    popup->put_Caption(u"Menu");
    ComPtr<CommandBarControls> inner;
    popup->get_Controls(inner.GetAddressOf());
    ComPtr<CommandBarControl> control;
    ASSERT_EQ(S_OK, inner->Add(VariantMissing(), VariantMissing(), VariantMissing(),
                               VariantMissing(), VariantFromBool(true), control.GetAddressOf()));
    ComPtr<_CommandBarButton> button = ComPtr<_CommandBarButton>::QueryFrom(control.Get());
    ASSERT_TRUE(button);
    button->put_Caption(u"Scan");

    ComPtr<ClickSink> plain = MakeComObject<ClickSink>(false);
    ComPtr<ClickSink> canceller = MakeComObject<ClickSink>(true);
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(S_OK, ComAdvise(button.Get(), DIID__CommandBarButtonEvents, plain.Get(), &c1));
    ASSERT_EQ(S_OK, ComAdvise(button.Get(), DIID__CommandBarButtonEvents, canceller.Get(), &c2));

    // The host finds the control inside the drop-down by caption, visible only.
    ControlNode* found = bars->findVisibleControl(u"Scan");
    ASSERT_NE(nullptr, found);
    ASSERT_EQ(S_OK, found->click());
    EXPECT_EQ(1, plain->clicks);
    EXPECT_EQ(1, canceller->clicks);
    EXPECT_TRUE(IsSameComObject(plain->ctrl.Get(), button.Get()));

    ComUnadvise(button.Get(), DIID__CommandBarButtonEvents, c1);
    button->Execute();
    EXPECT_EQ(1, plain->clicks);
    EXPECT_EQ(2, canceller->clicks);

    button->put_Visible(VARIANT_FALSE);
    EXPECT_EQ(nullptr, bars->findVisibleControl(u"Scan"));
}

TEST_F(CommandBarsTest, PasteFaceTakesTheClipboardPictureOrFails) {
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(std::string());
    OleVariant bar = asVariant(bars.Get()).Call("Add", {"Bar"});
    OleVariant button = bar.Get("Controls").Call("Add", {msoControlButton});
    button.Set("Caption", "Pic");
    button.Set("TooltipText", "With a picture");
    button.Set("BeginGroup", true);

    QGuiApplication::clipboard()->clear();
    EXPECT_THROW(button.Call("PasteFace"), std::exception);

    QImage face(16, 16, QImage::Format_RGB32);
    face.fill(Qt::blue);
    QGuiApplication::clipboard()->setImage(face);
    button.Set("Style", msoButtonIconAndCaption);
    button.Call("PasteFace");
    EXPECT_EQ(msoButtonIconAndCaption, button.Get("Style").AsInteger());

    std::ostringstream out;
    bars->describe(out);
    EXPECT_EQ("bar\t\"Bar\"\tvisible=0\tpermanent\n"
              "  button\t\"Pic\"\ttag=\"\"\ttooltip=\"With a picture\"\tvisible=1\tgroup=1\t"
              "picture=1\n",
              out.str());
}

TEST_F(CommandBarsTest, BarsAndControlsByIndexAndName) {
    ComPtr<CommandBarsObject> bars = MakeComObject<CommandBarsObject>(std::string());
    OleVariant v = asVariant(bars.Get());
    v.Call("Add", {"Same"});
    OleVariant second = v.Call("Add", {"Same"});
    v.Call("Add", {"Other"});
    EXPECT_EQ(3, v.Get("Count").AsInteger());
    EXPECT_EQ(2, second.Get("Index").AsInteger());
    EXPECT_EQ("Other", v.Get("Item", {3}).Get("Name").AsString());
    EXPECT_THROW(v.Get("Item", {4}), std::exception);
    EXPECT_THROW(v.Get("Item", {"Missing"}), std::exception);

    OleVariant controls = second.Get("Controls");
    controls.Call("Add", {msoControlButton}).Set("Caption", "B");
    // Inserted before the first control.
    controls.Call("Add", {}, {{"Type", msoControlButton}, {"Before", 1}}).Set("Caption", "A");
    EXPECT_EQ("A", controls.Get("Item", {1}).Get("Caption").AsString());
    EXPECT_EQ("B", controls.Get("Item", {"B"}).Get("Caption").AsString());
    EXPECT_THROW(controls.Call("Add", {msoControlEdit}), std::exception);

    second.Call("Delete");
    EXPECT_EQ(2, v.Get("Count").AsInteger());
}

} // namespace
