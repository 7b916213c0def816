/*
 * Tests the COM error helpers. OleCheck turns a failing HRESULT into EOleSysError with a system
 * message, or into EOleException when text was set earlier with SetErrorInfoText. SafeCall maps a
 * body's exceptions to HRESULTs plus error text that TakeErrorInfoText reads once. The GUID text
 * conversions are tested too. The error info is cleared with SetErrorInfo(0, nullptr) before cases
 * so that text from an earlier step cannot leak in.
 */
#include "vcl/ComObj.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ComObjTest, OleCheckNamesTheCodeOrPassesTheCalleesText) {
    // S_FALSE is a success code, so OleCheck returns it instead of raising.
    EXPECT_EQ(OleCheck(S_FALSE), S_FALSE);
    SetErrorInfo(0, nullptr);
    struct Case {
        HRESULT hr;
        const char* message;
    };
    // Known codes get their system text with the hex code added; the unknown 0x8004ABCD gets a
    // generic text. The EOleException handler comes first so the test can tell the two kinds
    // apart.
    const Case cases[] = {
        {E_FAIL, "Unspecified error (0x80004005)"},
        {E_NOINTERFACE, "No such interface supported (0x80004002)"},
        {DISP_E_MEMBERNOTFOUND, "Member not found (0x80020003)"},
        {static_cast<HRESULT>(0x8004ABCDu), "Automation error 0x8004ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            OleCheck(c.hr);
            ADD_FAILURE() << "no exception";
        } catch (const EOleException&) {
            ADD_FAILURE() << "no callee text was set";
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.ErrorCode, c.hr);
            EXPECT_EQ(e.Message(), c.message);
        }
    }

    // With callee text set, the same E_FAIL raises EOleException carrying that text and source
    // instead of the system message.
    SetErrorInfoText("The folder is gone", "Store");
    try {
        OleCheck(E_FAIL);
        FAIL() << "no exception";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), "The folder is gone");
        EXPECT_EQ(e.Source, "Store");
        EXPECT_EQ(e.ErrorCode, E_FAIL);
    }
    // The text was taken: the next failure has none.
    EXPECT_EQ(TakeErrorInfoText(), "");
}

TEST(ComObjTest, SafeCallTurnsExceptionsIntoCodesAndText) {
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT hr;
        const char* text;
    };
    // A void body gives S_OK and a returned HRESULT passes through. A platform or standard
    // exception gives E_FAIL, an EOleSysError gives its own code, and a non-exception throw such
    // as 42 gives E_UNEXPECTED.
    const Case cases[] = {
        {"void body", [] { return SafeCall([] {}); }, S_OK, ""},
        {"own code", [] { return SafeCall([] { return S_FALSE; }); }, S_FALSE, ""},
        {"platform exception",
         [] { return SafeCall([] { throw EConvertError("'x' is not a valid integer value"); }); },
         E_FAIL, "'x' is not a valid integer value"},
        {"automation error",
         [] { return SafeCall([] { throw EOleSysError("not here", E_NOTIMPL); }); }, E_NOTIMPL,
         "not here"},
        {"standard exception", [] { return SafeCall([] { throw std::runtime_error("runtime"); }); },
         E_FAIL, "runtime"},
        {"anything else", [] { return SafeCall([] { throw 42; }); }, E_UNEXPECTED,
         "Catastrophic failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(c.call(), c.hr);
        EXPECT_EQ(TakeErrorInfoText(), c.text);
    }
}

TEST(ComObjTest, SafeCallSuccessLeavesNoStaleText) {
    // The inner failure sets error text, and the outer success must clear it, or the caller would
    // read the text of a failure that was already handled.
    const HRESULT hr = SafeCall([] {
        // A nested call fails and the body copes with it.
        EXPECT_EQ(SafeCall([] { throw Exception("handled inside"); }), E_FAIL);
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(TakeErrorInfoText(), "");
}

TEST(ComObjTest, GuidHelpersRaiseOnBadText) {
    // The round trip keeps the braced upper-case form, and text that is not a full GUID raises.
    const GUID g = StringToGUID("{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}");
    EXPECT_EQ(GUIDToString(g), "{B65AD801-ABAF-11D0-BB8B-00A0C90F2744}");
    EXPECT_THROW(StringToGUID("B65AD801"), EOleSysError);
}

} // namespace
