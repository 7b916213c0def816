/*
 * Checks the runtime type information: how a VCL_PUBLISHED block declares properties, the order
 * and descriptions that GetPropList and GetPropInfo return, reading and writing through the
 * generic accessors, stored specifiers, class references and the class registry. TSample declares
 * one property of each kind over its public fields, TDerived adds one more and TNoProps adds none,
 * so the tests can compare how property lists are inherited. Accessors go from a TPropInfo to the
 * declared getter, setter or field. Wrong kinds and missing writers raise EPropertyError.
 */
#include "vcl/TypInfo.h"
#include "vcl/Collection.h"
#include "vcl/Component.h"
#include "vcl/StringList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

enum TColour { clRed, clGreen, clBlue };
// Bit values used to build a set ordinal for the Style property.
enum TStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// A component with one property of every kind, declared in a fixed order.
class TSample : public TComponent {
    VCL_CLASS(TSample, TComponent)
public:
    // The sample creates its list here, owns it and deletes it in the destructor.
    explicit TSample(TComponent* owner) : TComponent(owner) { FList = new TStringList(); }
    ~TSample() override { delete FList; }

    int Count() const { return FCount; }
    // The setter counts its calls, so a test can show that SetOrdProp goes through it.
    void SetCount(int value) {
        FCount = value;
        ++SetCountCalls;
    }
    // Stored predicate for Count: the value is stored only when it is non-zero.
    bool HasCount() const { return FCount != 0; }

    int FCount = 0;
    std::int64_t FBig = 0;
    bool FFlag = false;
    TColour FColour = clRed;
    unsigned FStyle = 0;
    std::string FText;
    std::u16string FWide;
    double FRatio = 0;
    TStringList* FList;
    int SetCountCalls = 0;
};

VCL_PUBLISHED(TSample, p) {
    // Properties are recorded in declaration order. Each builder takes a getter and a setter,
    // given as a member function, a data member or a lambda, and Stored may add a predicate or a
    // fixed false.
    p.Integer("Count", &TSample::Count, &TSample::SetCount).Stored(&TSample::HasCount);
    p.Int64("Big", &TSample::FBig, &TSample::FBig);
    p.Boolean("Flag", &TSample::FFlag, &TSample::FFlag);
    // clBlue is the highest value, reported as MaxValue 2.
    p.Enumeration("Colour", clBlue, &TSample::FColour, &TSample::FColour);
    p.Set<unsigned>("Style", &TSample::FStyle, &TSample::FStyle);
    p.String("Text", &TSample::FText, [](TSample& s, const std::string& v) { s.FText = v; });
    p.WideString("Wide", &TSample::FWide, &TSample::FWide);
    p.Float("Ratio", &TSample::FRatio, &TSample::FRatio).Stored(false);
    // An object property given only its field is read-only, so writing it raises.
    p.Object<TStringList>("List", &TSample::FList);
    // Declared with a kind only and no accessors, so reading it as an ordinal raises.
    p.Other("OnClick", tkMethod);
    // A getter lambda without a setter makes a read-only string derived from Text.
    p.String("ReadOnly", [](const TSample& s) { return s.FText + "!"; });
}

class TDerived : public TSample {
    VCL_CLASS(TDerived, TSample)
public:
    using TSample::TSample;
    int FExtra = 7;
};

// Adds Extra after everything that TSample declares.
VCL_PUBLISHED(TDerived, p) {
    p.Integer("Extra", &TDerived::FExtra, &TDerived::FExtra);
}

class TNoProps : public TDerived {
    VCL_CLASS(TNoProps, TDerived)
public:
    using TDerived::TDerived;
};

// Declares the class with no properties of its own; it still lists everything it inherits.
VCL_IMPLEMENT_CLASS(TNoProps)

std::vector<std::string> Names(TClass cls) {
    // Collects the property names in the order that GetPropList returns them.
    std::vector<std::string> names;
    for (const TPropInfo* prop : GetPropList(cls))
        names.push_back(prop->Name);
    return names;
}

TEST(TypInfoTest, PropertiesComeInheritedFirstThenInDeclarationOrder) {
    // TComponent's Name and Tag come first, then TSample's properties in declaration order.
    const std::vector<std::string> sample = {"Name",   "Tag",     "Count",   "Big",  "Flag",
                                             "Colour", "Style",   "Text",    "Wide", "Ratio",
                                             "List",   "OnClick", "ReadOnly"};
    EXPECT_EQ(Names(TSample::StaticClass()), sample);
    std::vector<std::string> derived = sample;
    derived.push_back("Extra");
    EXPECT_EQ(Names(TDerived::StaticClass()), derived);
    EXPECT_EQ(Names(TNoProps::StaticClass()), derived);
    EXPECT_EQ(Names(TComponent::StaticClass()), (std::vector<std::string>{"Name", "Tag"}));
    // TStringList has no published properties.
    EXPECT_TRUE(GetPropList(TStringList::StaticClass()).empty());
}

TEST(TypInfoTest, ClassReferencesKnowNameAndAncestry) {
    TNoProps obj(nullptr);
    const TObject& asObject = obj;
    // ClassName and ClassType report the dynamic class, even through a TObject reference.
    EXPECT_EQ(asObject.ClassName(), "TNoProps");
    EXPECT_EQ(asObject.ClassType(), TNoProps::StaticClass());
    EXPECT_EQ(TNoProps::StaticClass()->ClassParent(), TDerived::StaticClass());
    EXPECT_TRUE(obj.InheritsFrom(TComponent::StaticClass()));
    EXPECT_TRUE(obj.InheritsFrom(TObject::StaticClass()));
    EXPECT_FALSE(obj.InheritsFrom(TStrings::StaticClass()));
    // TObject is the root and has no parent.
    EXPECT_EQ(TObject::StaticClass()->ClassParent(), nullptr);
}

TEST(TypInfoTest, DescriptionsCarryKindRangeAndStoredSpecifier) {
    struct Case {
        const char* name;
        TTypeKind kind;
        TStoredKind stored;
        bool hasWriter;
    };
    // Name is never stored, Tag always is, and Count is stored by predicate. Flag, a bool, is
    // reported as an enumeration with IsBoolean set. List, OnClick and ReadOnly have no writer.
    static const Case cases[] = {
        {"Name", tkString, skFalse, true},       {"Tag", tkInteger, skTrue, true},
        {"Count", tkInteger, skPredicate, true}, {"Big", tkInt64, skTrue, true},
        {"Flag", tkEnumeration, skTrue, true},   {"Colour", tkEnumeration, skTrue, true},
        {"Style", tkSet, skTrue, true},          {"Text", tkString, skTrue, true},
        {"Wide", tkWString, skTrue, true},       {"Ratio", tkFloat, skFalse, true},
        {"List", tkClass, skTrue, false},        {"OnClick", tkMethod, skTrue, false},
        {"ReadOnly", tkString, skTrue, false},
    };
    TSample obj(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPropInfo* prop = GetPropInfo(&obj, c.name);
        ASSERT_NE(prop, nullptr);
        EXPECT_EQ(prop->Kind, c.kind);
        EXPECT_EQ(prop->StoredKind, c.stored);
        EXPECT_EQ(prop->HasWriter(), c.hasWriter);
    }
    // Lookup ignores case, but the stored Name keeps its declared spelling.
    EXPECT_EQ(GetPropInfo(&obj, "colour")->Name, "Colour"); // any case
    EXPECT_EQ(GetPropInfo(&obj, "Missing"), nullptr);
    EXPECT_TRUE(GetPropInfo(&obj, "Flag")->IsBoolean);
    EXPECT_FALSE(GetPropInfo(&obj, "Colour")->IsBoolean);
    EXPECT_EQ(GetPropInfo(&obj, "Colour")->MaxValue, 2);
    EXPECT_EQ(GetPropInfo(&obj, "List")->PropClass, TStringList::StaticClass());
}

TEST(TypInfoTest, StoredPredicateIsAskedEachTime) {
    TSample obj(nullptr);
    const TPropInfo* count = GetPropInfo(&obj, "Count");
    // The predicate runs on every query: false while FCount is 0, and true once it becomes 3.
    EXPECT_FALSE(IsStoredProp(&obj, count));
    obj.FCount = 3;
    EXPECT_TRUE(IsStoredProp(&obj, count));
    EXPECT_FALSE(IsStoredProp(&obj, GetPropInfo(&obj, "Name")));
    EXPECT_TRUE(IsStoredProp(&obj, GetPropInfo(&obj, "Tag")));
}

TEST(TypInfoTest, AccessorsReadAndWriteThroughTheDeclaredMembers) {
    TSample obj(nullptr);
    // SetOrdProp calls SetCount, counted once, rather than writing FCount directly.
    SetOrdProp(&obj, GetPropInfo(&obj, "Count"), 42);
    EXPECT_EQ(obj.FCount, 42);
    EXPECT_EQ(obj.SetCountCalls, 1);
    SetInt64Prop(&obj, GetPropInfo(&obj, "Big"), INT64_C(-9000000000));
    EXPECT_EQ(GetInt64Prop(&obj, GetPropInfo(&obj, "Big")), INT64_C(-9000000000));
    SetOrdProp(&obj, GetPropInfo(&obj, "Flag"), 2); // any non-zero ordinal is true
    EXPECT_TRUE(obj.FFlag);
    // Read back, true is the ordinal 1.
    EXPECT_EQ(GetOrdProp(&obj, GetPropInfo(&obj, "Flag")), 1);
    SetOrdProp(&obj, GetPropInfo(&obj, "Colour"), 1);
    EXPECT_EQ(obj.FColour, clGreen);
    SetOrdProp(&obj, GetPropInfo(&obj, "Style"), fsBold | fsUnderline);
    // fsBold | fsUnderline is 1 | 4, which is stored as 5.
    EXPECT_EQ(obj.FStyle, 5u);
    SetStrProp(&obj, GetPropInfo(&obj, "Text"), "abc");
    // ReadOnly's getter appends '!' to the Text just written.
    EXPECT_EQ(GetStrProp(&obj, GetPropInfo(&obj, "ReadOnly")), "abc!");
    SetWideStrProp(&obj, GetPropInfo(&obj, "Wide"), u"\u00e4");
    EXPECT_EQ(obj.FWide, u"\u00e4");
    SetFloatProp(&obj, GetPropInfo(&obj, "Ratio"), 0.1);
    // The double passes through unchanged, so an exact comparison holds.
    EXPECT_EQ(GetFloatProp(&obj, GetPropInfo(&obj, "Ratio")), 0.1);
    EXPECT_EQ(GetObjectProp(&obj, GetPropInfo(&obj, "List")), obj.FList);
    SetStrProp(&obj, GetPropInfo(&obj, "Name"), "Sample1");
    // Setting Name through the property system renames the component.
    EXPECT_EQ(obj.Name(), "Sample1");
}

TEST(TypInfoTest, MisusedAccessorsRaisePropertyErrors) {
    TSample obj(nullptr);
    // Each call misuses a property: writing one that has no writer, reading a string from an
    // integer, or reading an ordinal from a method property.
    EXPECT_THROW(SetStrProp(&obj, GetPropInfo(&obj, "ReadOnly"), "x"), EPropertyError);
    EXPECT_THROW(SetObjectProp(&obj, GetPropInfo(&obj, "List"), nullptr), EPropertyError);
    EXPECT_THROW(GetStrProp(&obj, GetPropInfo(&obj, "Count")), EPropertyError);
    EXPECT_THROW(GetOrdProp(&obj, GetPropInfo(&obj, "OnClick")), EPropertyError);
}

TEST(TypInfoTest, ClassRegistryFindsByNameOrRaises) {
    RegisterClasses({TSample::StaticClass(), TDerived::StaticClass()});
    RegisterClass(TSample::StaticClass()); // twice is harmless
    EXPECT_EQ(FindClass("TSample"), TSample::StaticClass());
    // FindClass ignores case in the name.
    EXPECT_EQ(FindClass("tderived"), TDerived::StaticClass());
    // For an unregistered name GetClass returns nullptr, whereas FindClass raises.
    EXPECT_EQ(GetClass("TNoProps"), nullptr);
    try {
        FindClass("TNoProps");
        FAIL() << "found";
    } catch (const EClassNotFound& e) {
        EXPECT_STREQ(e.what(), "Class TNoProps not found");
    }
    // Unregistering removes the class; TSample stays registered after this test.
    UnRegisterClass(TDerived::StaticClass());
    EXPECT_EQ(GetClass("TDerived"), nullptr);

    // A registered component class can be created by reference with an
    // owner, which then frees it.
    TComponent owner(nullptr);
    TClass cls = FindClass("TSample");
    ASSERT_NE(cls->NewOwned, nullptr);
    // NewOwned creates an instance of the class with the given owner, which lists it as a
    // component and frees it later.
    TObject* created = cls->NewOwned(&owner);
    EXPECT_EQ(created->ClassName(), "TSample");
    EXPECT_EQ(owner.ComponentCount(), 1);
    // NewItem is not set for this class.
    EXPECT_EQ(cls->NewItem, nullptr);
}

} // namespace
