/*
 * Exercises OleVariant's late-bound Get, Set and Call and its value conversions against objects
 * that answer through a TDispatchTable. Mail registers its properties and methods by name in its
 * constructor, TDISPATCH_FORWARD routes the IDispatch methods to that table, and each test reaches
 * the object only through an OleVariant holding its IDispatch. The tests cover case-insensitive
 * lookup, named, missing and by-reference arguments, the HRESULT and message of each failure,
 * conversions among variant types, and the raw answers of GetIDsOfNames and Invoke.
 */
#include "vcl/OleVariant.h"
#include "vcl/DispatchTable.h"

#include <gtest/gtest.h>

namespace {

// An object offering late binding through a dispatch table.
class Mail final : public ComObject<IDispatch> {
public:
    Mail() {
        // Subject has both a getter and a setter, so it accepts puts; Size below has only a
        // getter, and a put to it fails with DISP_E_MEMBERNOTFOUND.
        m_table.Property(
            "Subject", [this](TDispParams&) { return OleVariant(m_subject); },
            [this](TDispParams&, const OleVariant& v) { m_subject = v.AsWideString(); });
        m_table.Property("Size", [](TDispParams&) { return OleVariant(1234); });
        // Item reads its first argument, so it is reached alike by Get with arguments and by Call.
        m_table.Property("Item", [](TDispParams& p) {
            return OleVariant("item " + std::to_string(p.Value(0).AsInteger()));
        });
        // The trailing list names the parameters; GetIDsOfNames gives each parameter its position
        // as id, so a named "DestFldr" lands at 0.
        m_table.Method("Move",
                       [this](TDispParams& p) {
                           m_movedTo = p.Value(0).AsDispatch();
                           return OleVariant();
                       },
                       {"DestFldr"});
        m_table.Method("Toggle",
                       [](TDispParams& p) {
                           // SetRef writes back through a by-reference argument; given a by-value
                           // one it throws, which the caller sees as EOleSysError.
                           p.SetRef(0, !p.Value(0).AsBool());
                           return OleVariant();
                       },
                       {"Flag"});
        // Add prints all four positions, "-" for each missing one, so a test can see where named
        // and omitted arguments land.
        m_table.Method("Add",
                       [](TDispParams& p) {
                           std::string seen;
                           for (int i = 0; i < 4; ++i) {
                               seen += p.IsMissing(i) ? "-" : p.Value(i).AsString();
                               seen += ";";
                           }
                           return OleVariant(seen);
                       },
                       {"Name", "Position", "MenuBar", "Temporary"});
        // A plain Exception reaches the caller as E_FAIL with its message; the EOleSysError in
        // Denied keeps its own code.
        m_table.Method("Boom", [](TDispParams&) -> OleVariant { throw Exception("broken"); });
        m_table.Method("Denied", [](TDispParams&) -> OleVariant {
            throw EOleSysError("no access", E_ACCESSDENIED);
        });
        m_table.Method("Twice",
                       [](TDispParams& p) { return OleVariant(p.Value(0).AsInteger() * 2); });
        // Registered as DISPID_VALUE, this is the default member read when the object variant
        // itself is converted, as m_item.AsString() does.
        m_table.Property(
            "Value", [](TDispParams&) { return OleVariant("default"); }, {}, DISPID_VALUE);
    }

    TDISPATCH_FORWARD(m_table)

    std::u16string m_subject = u"Hello";
    // Public so tests can see what Set and Move did to the object.
    ComPtr<IDispatch> m_movedTo;

private:
    TDispatchTable m_table;
};

class OleVariantTest : public ::testing::Test {
protected:
    // Each test gets a fresh Mail; m_item holds the same object through its IDispatch.
    ComPtr<Mail> m_mail = MakeComObject<Mail>();
    OleVariant m_item{ComPtr<IDispatch>(m_mail.Get())};
};

// Names match in any case ("subject", "SUBJECT"); Move stores the very IDispatch that was passed.
TEST_F(OleVariantTest, GetsSetsAndCallsByName) {
    EXPECT_EQ(m_item.Get("Subject").AsString(), "Hello");
    m_item.Set("subject", "[SPAM] Hello");
    EXPECT_EQ(m_mail->m_subject, u"[SPAM] Hello");
    EXPECT_EQ(m_item.Get("SUBJECT").AsWideString(), u"[SPAM] Hello");
    EXPECT_EQ(m_item.Get("Size").AsInteger(), 1234);
    EXPECT_EQ(m_item.Call("Item", {3}).AsString(), "item 3");
    EXPECT_EQ(m_item.Get("Item", {4}).AsString(), "item 4");

    ComPtr<Mail> folder = MakeComObject<Mail>();
    m_item.Call("Move", {ComPtr<IDispatch>(folder.Get())});
    EXPECT_EQ(m_mail->m_movedTo.Get(), static_cast<IDispatch*>(folder.Get()));
    EXPECT_EQ(m_item.AsString(), "default"); // the default member
}

// Named arguments go to their parameter by name, in any case: Name=Bar, Position=1, MenuBar left
// out, Temporary=False gives "Bar;1;-;False;". OleVariant::Missing in a position counts as
// omitted, like the trailing positions not given. An unknown named argument fails with
// DISP_E_UNKNOWNNAME and the message quotes it.
TEST_F(OleVariantTest, PassesNamedAndMissingArguments) {
    EXPECT_EQ(m_item.Call("Add", {"Bar"}, {{"Temporary", false}, {"position", 1}}).AsString(),
              "Bar;1;-;False;");
    EXPECT_EQ(m_item.Call("Add", {"Bar", OleVariant::Missing(), 0}).AsString(), "Bar;-;0;-;");
    try {
        m_item.Call("Add", {}, {{"Colour", 1}});
        FAIL() << "no exception";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode, DISP_E_UNKNOWNNAME);
        EXPECT_NE(e.Message().find("'Colour'"), std::string::npos) << e.Message();
    }
}

// A by-reference VARIANT_BOOL and a by-reference OleVariant both receive the toggled value.
TEST_F(OleVariantTest, ByReferenceArgumentsCarryTheCalleesChange) {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    m_item.Call("Toggle", {OleVariant::ByRef(&cancel)});
    EXPECT_EQ(cancel, VARIANT_TRUE);
    OleVariant holder(false);
    m_item.Call("Toggle", {OleVariant::ByRef(&holder)});
    EXPECT_TRUE(holder.AsBool());
    // A by-value argument stays as it was; writing it is refused.
    OleVariant plain(true);
    EXPECT_THROW(m_item.Call("Toggle", {plain}), EOleSysError);
    EXPECT_TRUE(plain.AsBool());
}

// Dispatch errors end with their HRESULT in hex, while a member's own exception keeps its bare
// message. Argument numbers in messages count from 1; Move declares one parameter, so two
// arguments give DISP_E_BADPARAMCOUNT; a plain value has no object to call, and the message names
// its type.
TEST_F(OleVariantTest, FailuresRaiseUsefulErrors) {
    struct Case {
        const char* name;
        std::function<void()> call;
        HRESULT code;
        const char* message;
    };
    const Case cases[] = {
        {"unknown member", [&] { m_item.Get("Nope"); }, DISP_E_UNKNOWNNAME,
         "Member not found: 'Nope' (0x80020006)"},
        {"read-only property", [&] { m_item.Set("Size", 1); }, DISP_E_MEMBERNOTFOUND,
         "Member not found: 'Size' (0x80020003)"},
        {"member raises", [&] { m_item.Call("Boom"); }, E_FAIL, "broken"},
        {"member raises with code", [&] { m_item.Call("Denied"); }, E_ACCESSDENIED, "no access"},
        {"type mismatch", [&] { m_item.Call("Twice", {"abc"}); }, DISP_E_TYPEMISMATCH,
         "Type mismatch in argument 1 calling 'Twice' (0x80020005)"},
        {"missing argument", [&] { m_item.Call("Twice"); }, DISP_E_PARAMNOTOPTIONAL,
         "Parameter not optional calling 'Twice' (0x8002000F)"},
        {"too many arguments",
         [&] {
             m_item.Call("Move", {1, 2});
         },
         DISP_E_BADPARAMCOUNT, "Invalid number of parameters calling 'Move' (0x8002000E)"},
        {"no object", [] { OleVariant(5).Get("Subject"); }, DISP_E_TYPEMISMATCH,
         "No automation object to call 'Subject' on (Integer)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const EOleSysError& e) {
            EXPECT_EQ(e.ErrorCode, c.code);
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // The same call was caught as EOleSysError above, so an EOleException is also one.
    EXPECT_THROW(m_item.Call("Boom"), EOleException);
    // Text converts to the parameter's type when it can: "21" doubles to 42.
    EXPECT_EQ(m_item.Call("Twice", {"21"}).AsInteger(), 42); // text that converts is fine
}

// Booleans are -1 as integers and "True" as text, and text reads as a boolean in any case; Empty
// converts to "" and 0 while Null refuses text. A 64-bit value keeps VT_I8, but a size_t that fits
// becomes VT_I4. Wide text comes back as UTF-8, and equality compares type as well as value (3
// differs from "3") but reads through a by-reference value.
TEST(OleVariantValueTest, ConvertsLikeTheClassLibrary) {
    EXPECT_EQ(OleVariant(42).AsString(), "42");
    EXPECT_EQ(OleVariant("17").AsInteger(), 17);
    EXPECT_EQ(OleVariant(true).AsInteger(), -1);
    EXPECT_EQ(OleVariant(true).AsString(), "True");
    EXPECT_TRUE(OleVariant("TRUE").AsBool());
    EXPECT_DOUBLE_EQ(OleVariant("2.5").AsDouble(), 2.5);
    EXPECT_EQ(OleVariant().AsString(), "");
    EXPECT_EQ(OleVariant().AsInteger(), 0);
    EXPECT_EQ(OleVariant(std::int64_t{1} << 40).VarType(), VT_I8);
    EXPECT_EQ(OleVariant(std::size_t{7}).VarType(), VT_I4);
    EXPECT_EQ(OleVariant(u"wide \u00e4").AsString(), "wide \xc3\xa4");
    EXPECT_FALSE(OleVariant().AsDispatch());
    EXPECT_TRUE(OleVariant::Missing().IsMissing());

    try {
        OleVariant("abc").AsInteger();
        FAIL() << "no exception";
    } catch (const EVariantTypeCastError& e) {
        EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Integer)");
    }
    // 1 << 40 does not fit an Integer, which is an overflow, not a cast error.
    EXPECT_THROW(OleVariant(std::int64_t{1} << 40).AsInteger(), EVariantOverflowError);
    EXPECT_THROW(OleVariant::Null().AsString(), EVariantTypeCastError);
    EXPECT_THROW(OleVariant("x").AsDispatch(), EVariantTypeCastError);

    EXPECT_TRUE(OleVariant(3) == OleVariant(3));
    EXPECT_FALSE(OleVariant(3) == OleVariant("3"));
    LONG n = 3;
    EXPECT_TRUE(OleVariant::ByRef(&n) == OleVariant(3));
}

// TAutoObject supplies FDispatchTable and its IDispatch methods, so Folder needs no forwarding
// macro.
class Folder final : public TAutoObject<IDispatch> {
public:
    Folder() {
        FDispatchTable.Property("Name", [](TDispParams&) { return OleVariant("Inbox"); });
    }
};

TEST(DispatchTableTest, AutoObjectAnswersThroughItsTable) {
    OleVariant folder(ComPtr<IDispatch>(MakeComObject<Folder>().Get()));
    EXPECT_EQ(folder.Get("name").AsString(), "Inbox");
    // count starts at 9 so the test proves GetTypeInfoCount writes 0.
    UINT count = 9;
    EXPECT_EQ(folder.AsDispatch()->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

// The first name is the member, the rest its parameters, whose ids are their positions: Temporary
// is 3 and Name 0 for Add. One unknown name fails the whole call with DISP_E_UNKNOWNNAME and sets
// its slot to DISPID_UNKNOWN.
TEST(DispatchTableTest, AnswersIdsAndRawInvoke) {
    ComPtr<Mail> mail = MakeComObject<Mail>();
    LPCOLESTR names[] = {u"add", u"TEMPORARY", u"Name"};
    DISPID ids[3] = {};
    ASSERT_EQ(mail->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
    EXPECT_GT(ids[0], 0);
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(ids[2], 0);
    LPCOLESTR unknown[] = {u"Add", u"Colour"};
    EXPECT_EQ(mail->GetIDsOfNames(IID_NULL, unknown, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    // A raw property put: the value is the named argument DISPID_PROPERTYPUT.
    LPCOLESTR subject[] = {u"Subject"};
    DISPID subjectId = 0;
    ASSERT_EQ(mail->GetIDsOfNames(IID_NULL, subject, 1, 0, &subjectId), S_OK);
    VARIANT value = VariantFromString(u"raw");
    DISPID putId = DISPID_PROPERTYPUT;
    // The fields are the arguments, the named ids, the argument count and the named count: one
    // argument, named DISPID_PROPERTYPUT, carrying the value.
    DISPPARAMS params{&value, &putId, 1, 1};
    EXPECT_EQ(mail->Invoke(subjectId, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                           nullptr),
              S_OK);
    EXPECT_EQ(mail->m_subject, u"raw");
    // A put without a value fails with DISP_E_PARAMNOTOPTIONAL; an id nothing was registered under
    // fails with DISP_E_MEMBERNOTFOUND.
    DISPPARAMS noValue{};
    EXPECT_EQ(mail->Invoke(subjectId, IID_NULL, 0, DISPATCH_PROPERTYPUT, &noValue, nullptr, nullptr,
                           nullptr),
              DISP_E_PARAMNOTOPTIONAL);
    EXPECT_EQ(mail->Invoke(4242, IID_NULL, 0, DISPATCH_METHOD, &noValue, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    // The failing argument is reported counting from the last, as COM does.
    LPCOLESTR add[] = {u"Add"};
    DISPID addId = 0;
    ASSERT_EQ(mail->GetIDsOfNames(IID_NULL, add, 1, 0, &addId), S_OK);
    LPCOLESTR twice[] = {u"Twice"};
    DISPID twiceId = 0;
    ASSERT_EQ(mail->GetIDsOfNames(IID_NULL, twice, 1, 0, &twiceId), S_OK);
    VARIANT bad = VariantFromString(u"x");
    // With one argument, the only one is index 0 counting from the last; argErr starts at 99 to
    // prove Invoke writes it.
    DISPPARAMS one{&bad, nullptr, 1, 0};
    UINT argErr = 99;
    EXCEPINFO info;
    EXPECT_EQ(mail->Invoke(twiceId, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, &info, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
}

} // namespace
