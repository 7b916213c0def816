/*
 * Tests the VARIANT layer directly: that copy, move, assignment, clearing and SAFEARRAY storage
 * add and release interface references in balance; how VariantChangeType converts the basic types
 * and reads through references and default values; how VariantStoreByRef writes into a referenced
 * slot; and that unknown type codes are refused. Counted supplies a real IDispatch whose reference
 * count the tests read, and its Invoke offers "42" as the default value.
 */
#include "com/Com.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A dispatch object that only counts references.
class Counted final : public ComObject<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        // The default value, for conversions of the object.
        if (id != DISPID_VALUE || result == nullptr) {
            return DISP_E_MEMBERNOTFOUND;
        }
        *result = VariantFromString(u"42");
        return S_OK;
    }
};

// Counts traced: MakeComObject holds 1; VariantFromDispatch adds one (2); copying adds (3); moving
// transfers without adding and empties the source; copy assignment adds (4); assigning an int
// releases (3); clearing moved releases (2). A by-reference variant and its copy add nothing, but
// VariantCopyInd dereferences and adds (3). Storing v in the array copies it (4); copying holder
// copies the array (5). Leaving the scope releases all but the ComPtr's, and ComObjectsAlive back
// at before shows the object freed.
TEST(VariantTest, CopiesAndClearsInterfacesWithBalancedReferences) {
    const long before = ComObjectsAlive();
    {
        ComPtr<Counted> object = MakeComObject<Counted>();
        {
            VARIANT v = VariantFromDispatch(object.Get());
            EXPECT_EQ(object->RefCount(), 2u);
            VARIANT copy(v);
            EXPECT_EQ(object->RefCount(), 3u);
            VARIANT moved(std::move(copy));
            EXPECT_EQ(copy.vt, VT_EMPTY);
            EXPECT_EQ(object->RefCount(), 3u);
            VARIANT assigned;
            assigned = v;
            EXPECT_EQ(object->RefCount(), 4u);
            assigned = VariantFromInt(1); // releases the old value
            EXPECT_EQ(object->RefCount(), 3u);
            EXPECT_EQ(VariantClear(&moved), S_OK);
            EXPECT_EQ(moved.vt, VT_EMPTY);
            EXPECT_EQ(object->RefCount(), 2u);

            // By reference: no reference of its own.
            IDispatch* slot = object.Get();
            VARIANT ref = VariantByRef(&slot);
            VARIANT refCopy(ref);
            EXPECT_EQ(object->RefCount(), 2u);
            VARIANT deref;
            ASSERT_EQ(VariantCopyInd(&deref, &ref), S_OK);
            EXPECT_EQ(deref.vt, VT_DISPATCH);
            EXPECT_EQ(object->RefCount(), 3u);

            // An array of variants holding the object.
            SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
            LONG index = 1;
            ASSERT_EQ(SafeArrayPutElement(array, &index, &v), S_OK);
            EXPECT_EQ(object->RefCount(), 4u);
            VARIANT holder;
            // holder owns array from here, so its destructor frees the array and the reference
            // held by its element.
            holder.vt = VT_ARRAY | VT_VARIANT;
            holder.parray = array;
            VARIANT holderCopy(holder);
            EXPECT_EQ(object->RefCount(), 5u);
            LONG upper = 0;
            EXPECT_EQ(SafeArrayGetUBound(holderCopy.parray, 1, &upper), S_OK);
            EXPECT_EQ(upper, 1);
            // A two-element vector with lower bound 0 has upper bound 1, so index 2 is out of
            // range.
            index = 2;
            VARIANT out;
            EXPECT_EQ(SafeArrayGetElement(array, &index, &out), DISP_E_BADINDEX);
        }
        EXPECT_EQ(object->RefCount(), 1u);
    }
    EXPECT_EQ(ComObjectsAlive(), before);
}

// Each case starts from an int 99 so a failure can be shown to leave the destination unchanged.
// Doubles round half to even (2.5 gives 2, -3.5 gives -4); text may have blanks around it but no
// trailing garbage and not be empty; number text "2" is true; 3e9 and 1 << 40 overflow a LONG;
// Missing does not convert.
TEST(VariantTest, ChangeTypeConvertsTheBasicTypes) {
    struct Case {
        const char* name;
        VARIANT from;
        VARTYPE to;
        HRESULT hr;
        VARIANT expected;
    };
    const Case cases[] = {
        {"int to text", VariantFromInt(-17), VT_BSTR, S_OK, VariantFromString(u"-17")},
        {"double to text", VariantFromDouble(2.5), VT_BSTR, S_OK, VariantFromString(u"2.5")},
        {"true to text", VariantFromBool(true), VT_BSTR, S_OK, VariantFromString(u"True")},
        {"text to int", VariantFromString(u" 123 "), VT_I4, S_OK, VariantFromInt(123)},
        {"text to double", VariantFromString(u"1.25"), VT_R8, S_OK, VariantFromDouble(1.25)},
        {"text to bool", VariantFromString(u"false"), VT_BOOL, S_OK, VariantFromBool(false)},
        {"number text to bool", VariantFromString(u"2"), VT_BOOL, S_OK, VariantFromBool(true)},
        {"bad text to int", VariantFromString(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, VARIANT()},
        {"empty text to int", VariantFromString(u""), VT_I4, DISP_E_TYPEMISMATCH, VARIANT()},
        {"double rounds to even", VariantFromDouble(2.5), VT_I4, S_OK, VariantFromInt(2)},
        {"double rounds", VariantFromDouble(-3.5), VT_I4, S_OK, VariantFromInt(-4)},
        {"int64 overflow", VariantFromInt64(1LL << 40), VT_I4, DISP_E_OVERFLOW, VARIANT()},
        {"double overflow", VariantFromDouble(3e9), VT_I4, DISP_E_OVERFLOW, VARIANT()},
        {"bool to int", VariantFromBool(true), VT_I4, S_OK, VariantFromInt(-1)},
        {"int to bool", VariantFromInt(0), VT_BOOL, S_OK, VariantFromBool(false)},
        {"empty to int", VARIANT(), VT_I4, S_OK, VariantFromInt(0)},
        {"empty to text", VARIANT(), VT_BSTR, S_OK, VariantFromString(u"")},
        {"text to dispatch", VariantFromString(u"x"), VT_DISPATCH, DISP_E_TYPEMISMATCH, VARIANT()},
        {"missing to int", VariantMissing(), VT_I4, DISP_E_TYPEMISMATCH, VARIANT()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT out = VariantFromInt(99);
        const HRESULT hr = VariantChangeType(&out, &c.from, 0, c.to);
        EXPECT_EQ(hr, c.hr);
        if (SUCCEEDED(c.hr)) {
            ASSERT_EQ(out.vt, c.expected.vt);
            switch (out.vt) {
            case VT_BSTR:
                EXPECT_EQ(out.bstrVal, c.expected.bstrVal);
                break;
            case VT_R8:
                EXPECT_DOUBLE_EQ(out.dblVal, c.expected.dblVal);
                break;
            case VT_BOOL:
                EXPECT_EQ(out.boolVal, c.expected.boolVal);
                break;
            default:
                EXPECT_EQ(out.lVal, c.expected.lVal);
            }
        } else {
            EXPECT_EQ(out.vt, VT_I4) << "destination unchanged on failure";
            EXPECT_EQ(out.lVal, 99);
        }
    }
}

// Conversion reads through a by-reference double, works in place when source and destination are
// the same, and converts an object through its DISPID_VALUE ("42" becomes 42) unless
// VARIANT_NOVALUEPROP is given.
TEST(VariantTest, ChangeTypeReadsByReferenceAndDefaultValues) {
    double number = 7.75;
    VARIANT ref = VariantByRef(&number);
    VARIANT out;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(out.bstrVal, u"7.75");

    // In place.
    VARIANT v = VariantFromInt(5);
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(v.bstrVal, u"5");

    // An object converts through its default value unless told not to.
    ComPtr<Counted> object = MakeComObject<Counted>();
    VARIANT obj = VariantFromDispatch(object.Get());
    ASSERT_EQ(VariantChangeType(&out, &obj, 0, VT_I4), S_OK);
    EXPECT_EQ(out.lVal, 42);
    EXPECT_EQ(VariantChangeType(&out, &obj, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
}

// The value is converted to the referenced type: a bool to VARIANT_BOOL, text "12" to LONG; text
// that does not convert fails and leaves the target as it was. A reference to a VARIANT takes the
// value with its own type.
TEST(VariantTest, StoreByRefConvertsToTheTargetType) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    VARIANT target = VariantByRef(&flag);
    VARIANT value = VariantFromBool(true);
    ASSERT_EQ(VariantStoreByRef(&target, &value), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);

    LONG count = 0;
    VARIANT countRef = VariantByRef(&count);
    VARIANT text = VariantFromString(u"12");
    ASSERT_EQ(VariantStoreByRef(&countRef, &text), S_OK);
    EXPECT_EQ(count, 12);
    VARIANT bad = VariantFromString(u"twelve");
    EXPECT_EQ(VariantStoreByRef(&countRef, &bad), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(count, 12);

    VARIANT any;
    VARIANT anyRef = VariantByRef(&any);
    ASSERT_EQ(VariantStoreByRef(&anyRef, &text), S_OK);
    EXPECT_EQ(any.vt, VT_BSTR);

    ComPtr<Counted> object = MakeComObject<Counted>();
    IDispatch* slot = nullptr;
    VARIANT slotRef = VariantByRef(&slot);
    VARIANT obj = VariantFromDispatch(object.Get());
    ASSERT_EQ(VariantStoreByRef(&slotRef, &obj), S_OK);
    EXPECT_EQ(slot, object.Get());
    // Storing an interface adds a reference for the slot, which the test must release by hand.
    EXPECT_EQ(object->RefCount(), 3u); // object, obj, slot
    slot->Release();

    // A target that is not by reference is refused with E_INVALIDARG.
    EXPECT_EQ(VariantStoreByRef(&value, &value), E_INVALIDARG);
}

TEST(VariantTest, RejectsUnknownTypes) {
    VARIANT bad;
    bad.vt = 0x0FFF;
    VARIANT out;
    EXPECT_EQ(VariantCopy(&out, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(&out, &out, 0, 0x0FFE), DISP_E_BADVARTYPE);
    // Resetting vt lets bad's destructor run on a type it knows.
    bad.vt = VT_EMPTY;
}

} // namespace
