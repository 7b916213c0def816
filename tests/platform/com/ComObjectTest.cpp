/*
 * Tests the ComObject base and the ComPtr smart pointer with Thing, a class that declares two
 * interface chains and answers one more id through QueryExtraInterface. The first test runs a
 * table of interface ids through QueryInterface and checks hits, misses, reference counts and COM
 * identity. The second traces ComPtr copy, move, assignment, CopyTo, Attach and Detach against
 * RefCount. The third runs AddRef and Release from four threads at once. ComObjectsAlive and an
 * optional destroyed counter check that each object is freed exactly once, when its last reference
 * goes.
 */
#include "com/Com.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct IAlpha : IUnknown {
    COM_INTERFACE(IAlpha, IUnknown, "{7A000000-0000-0000-0000-000000000001}")
    virtual int Alpha() = 0;
};
// IAlphaPlus extends IAlpha, so Thing names only IAlphaPlus in its list, yet the test expects
// IAlpha to be answered as a base.
struct IAlphaPlus : IAlpha {
    COM_INTERFACE(IAlphaPlus, IAlpha, "{7A000000-0000-0000-0000-000000000002}")
    virtual int Plus() = 0;
};
// IBeta derives from IDispatch, which is why Thing has to implement the four IDispatch methods
// below.
struct IBeta : IDispatch {
    COM_INTERFACE(IBeta, IDispatch, "{7A000000-0000-0000-0000-000000000003}")
    virtual int Beta() = 0;
};
// No interface list in Thing includes kExtraIid, so only QueryExtraInterface answers it.
// kUnknownIid is answered by nothing and drives the failing case.
constexpr IID kExtraIid = GuidFromString("{7A000000-0000-0000-0000-000000000004}");
constexpr IID kUnknownIid = GuidFromString("{7A000000-0000-0000-0000-000000000005}");

class Thing final : public ComObject<IAlphaPlus, IBeta> {
public:
    // destroyed may be null. When it is given, the destructor increments it, so a test can count
    // deletions.
    explicit Thing(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Thing() override {
        if (m_destroyed != nullptr) {
            ++*m_destroyed;
        }
    }
    int Alpha() override { return 1; }
    int Plus() override { return 2; }
    int Beta() override { return 3; }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

protected:
    // This hook handles ids outside the declared interfaces: returning true with object set counts
    // as a hit. It takes no reference itself, yet the test expects RefCount 2 after this id too,
    // so the caller of the hook adds it.
    bool QueryExtraInterface(REFIID iid, void** object) override {
        if (iid == kExtraIid) {
            *object = static_cast<IBeta*>(this);
            return true;
        }
        return false;
    }

private:
    int* m_destroyed;
};

TEST(ComObjectTest, QueryInterfaceFollowsTheRules) {
    // The baseline lets the final check hold no matter how many other objects are alive in the
    // process.
    const long before = ComObjectsAlive();
    {
        ComPtr<Thing> thing = MakeComObject<Thing>();
        EXPECT_EQ(ComObjectsAlive(), before + 1);
        EXPECT_EQ(thing->RefCount(), 1u);

        struct Case {
            const char* name;
            IID iid;
            bool answers;
        };
        const Case cases[] = {
            {"IUnknown", IID_IUnknown, true},           {"IAlpha (base)", uuidof<IAlpha>(), true},
            {"IAlphaPlus", uuidof<IAlphaPlus>(), true}, {"IBeta", uuidof<IBeta>(), true},
            {"IDispatch (base)", IID_IDispatch, true},  {"extra id", kExtraIid, true},
            {"unknown id", kUnknownIid, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // p starts non-null, so the failing case proves that QueryInterface clears the out
            // pointer rather than leaving it as it was.
            void* p = reinterpret_cast<void*>(0x1);
            const HRESULT hr = thing->QueryInterface(c.iid, &p);
            if (c.answers) {
                EXPECT_EQ(hr, S_OK);
                ASSERT_NE(p, nullptr);
                // Each successful query adds one reference, taking the count from 1 to 2.
                // Releasing it at once brings the count back to 1 before the next case.
                EXPECT_EQ(thing->RefCount(), 2u);
                static_cast<IUnknown*>(static_cast<IAlphaPlus*>(p))->Release();
            } else {
                EXPECT_EQ(hr, E_NOINTERFACE);
                EXPECT_EQ(p, nullptr);
            }
            EXPECT_EQ(thing->RefCount(), 1u);
        }
        // A null out pointer is refused with E_POINTER instead of being written through.
        EXPECT_EQ(thing->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

        // Identity: IUnknown from any interface is the same pointer, and
        // QueryInterface is symmetric and transitive.
        ComPtr<IBeta> beta;
        ASSERT_EQ(thing.As(&beta), S_OK);
        ComPtr<IUnknown> fromBeta = ComPtr<IUnknown>::QueryFrom(beta.Get());
        ComPtr<IAlpha> alpha = ComPtr<IAlpha>::QueryFrom(beta.Get());
        ASSERT_TRUE(alpha);
        ComPtr<IUnknown> fromAlpha = ComPtr<IUnknown>::QueryFrom(alpha.Get());
        // Reaching IUnknown from IBeta and from IAlpha must give the same pointer; this is the COM
        // identity rule.
        EXPECT_EQ(fromBeta.Get(), fromAlpha.Get());
        EXPECT_EQ(fromBeta.Get(), thing->GetUnknown());
        EXPECT_TRUE(IsSameComObject(alpha.Get(), beta.Get()));
        EXPECT_EQ(alpha->Alpha(), 1);
        EXPECT_EQ(beta->Beta(), 3);
    }
    // Leaving the scope released the only reference, so the object is gone.
    EXPECT_EQ(ComObjectsAlive(), before);
}

TEST(ComObjectTest, ComPtrBalancesReferences) {
    int destroyed = 0;
    {
        ComPtr<Thing> a = MakeComObject<Thing>(&destroyed);
        // Copying adds a reference; moving, below, transfers it without a count change and leaves
        // b empty.
        ComPtr<Thing> b = a; // copy
        EXPECT_EQ(a->RefCount(), 2u);
        ComPtr<Thing> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(a->RefCount(), 2u);
        // c already points at this object, so the assignment must leave the count at 2.
        c = a; // self-object assignment
        EXPECT_EQ(a->RefCount(), 2u);
        c = nullptr;
        EXPECT_EQ(a->RefCount(), 1u);

        IAlpha* raw = nullptr;
        // Construction from a raw pointer adds a reference, making 2, and CopyTo hands out a
        // third.
        ComPtr<IAlpha> alpha(a.Get());
        ASSERT_EQ(alpha.CopyTo(&raw), S_OK);
        EXPECT_EQ(a->RefCount(), 3u);
        ComPtr<IAlpha> owner;
        // Attach adopts raw without an AddRef, and Detach lets go without a Release, so the count
        // stays 3. The manual Release drops the CopyTo reference, which leaves a and alpha.
        owner.Attach(raw); // takes the reference over
        EXPECT_EQ(a->RefCount(), 3u);
        IAlpha* detached = owner.Detach();
        EXPECT_EQ(a->RefCount(), 3u);
        detached->Release();

        ComPtr<IBeta> beta;
        // As on an empty ComPtr gives E_POINTER.
        EXPECT_EQ(ComPtr<IAlpha>().As(&beta), E_POINTER);
        EXPECT_EQ(destroyed, 0);
    }
    // Both a and alpha released at scope end, so the destructor ran exactly once.
    EXPECT_EQ(destroyed, 1);
}

TEST(ComObjectTest, ConcurrentAddRefReleaseKeepsTheCount) {
    int destroyed = 0;
    // thing keeps the count at 1 for the whole run and outlives the workers, since they are joined
    // before it is cleared.
    ComPtr<Thing> thing = MakeComObject<Thing>(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&thing] {
            // 4 threads times 20000 iterations, each with two AddRef/Release pairs. A lost update
            // would leave the count away from 1 or destroy the object early.
            for (int i = 0; i < 20000; ++i) {
                ComPtr<IAlpha> copy(thing.Get()); // AddRef
                ComPtr<IBeta> beta = ComPtr<IBeta>::QueryFrom(copy.Get());
            } // Release twice
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(thing->RefCount(), 1u);
    EXPECT_EQ(destroyed, 0);
    thing = nullptr;
    EXPECT_EQ(destroyed, 1);
}

} // namespace
