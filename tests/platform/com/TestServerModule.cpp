// The test server: one class with a typed interface and late binding, and
// one class whose creation fails.

#include "platform/com/TestServerInterfaces.h"
#include "vcl/ComServer.h"
#include "vcl/DispatchTable.h"
#include "win/TextConv.h"

namespace {

// TTestThing answers both through the typed ITestThing methods and through late binding on FTable;
// the table's "Add" and the typed Add compute the same sum by separate paths.
class TTestThing : public TComObject<ITestThing> {
public:
    TTestThing() {
        FTable.Method("Add", [](TDispParams& p) {
            return OleVariant(p.Value(0).AsInteger() + p.Value(1).AsInteger());
        });
        FTable.Property(
            "Name", [this](TDispParams&) { return OleVariant(FName); },
            [this](TDispParams&, const OleVariant& v) { FName = v.AsString(); });
    }

    TDISPATCH_FORWARD(FTable)

    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        // SafeCall turns an exception thrown in the lambda into the returned HRESULT; a null out
        // pointer gives E_POINTER.
        return SafeCall([&] {
            if (sum == nullptr) {
                throw EOleSysError("", E_POINTER);
            }
            *sum = a + b;
        });
    }
    HRESULT Fail(const BSTR& message) override {
        // The BSTR is narrowed and thrown as an Exception, which SafeCall turns into the returned
        // HRESULT.
        return SafeCall([&] { throw Exception(WideToAnsi(message)); });
    }

private:
    TDispatchTable FTable;
    std::string FName = "thing";
};

// Initialize throws, so creating this class through its factory fails; its other methods only
// return E_NOTIMPL.
class TFailingThing : public TComObject<ITestThing> {
public:
    void Initialize() override { throw Exception("cannot start"); }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT Add(LONG, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT Fail(const BSTR&) override { return E_NOTIMPL; }
};

// Registration at load, as a module's initialization does.
[[maybe_unused]] const bool registered = [] {
    // The lambda runs once during static initialization as the module loads, setting the type
    // library before creating one factory per class id.
    TTypeLibInfo lib;
    lib.LibID = LIBID_ComTest;
    lib.Name = "ComTest";
    lib.HelpString = "ComTest Library";
    lib.Interfaces.push_back({uuidof<ITestThing>(), "ITestThing"});
    ComServer().SetTypeLibrary(lib);
    new TComObjectFactory(ComServer(), ComClassOf<TTestThing>(), CLSID_TestThing, "Thing",
                          "Test Thing", ciMultiInstance, tmBoth);
    new TComObjectFactory(ComServer(), ComClassOf<TFailingThing>(), CLSID_FailingThing,
                          "FailingThing", "Failing Thing", ciMultiInstance, tmApartment);
    return true;
}();

} // namespace

COM_SERVER_EXPORTS()
