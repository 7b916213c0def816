#pragma once

// Reusable implementation of IUnknown for objects of our own:
//
//     class Thing final : public ComObject<IThing, IOther> { ... };
//     ComPtr<Thing> t = MakeComObject<Thing>(args...);
//
// The object starts with a count of 0 (the first ComPtr or QueryInterface
// adds the first reference) and deletes itself when the count drops back
// to 0. Counting is atomic, so references may be added and released on any
// thread. QueryInterface answers IUnknown, every listed interface and every
// interface they derive from; a class answers more ids (for example a
// dispatch interface id of events it receives) by overriding
// QueryExtraInterface. A live-object count per process helps tests and the
// modules' unload checks.

#include "com/ComPtr.h"
#include "com/IUnknown.h"

#include <atomic>
#include <utility>

// Number of ComObject instances alive in this process.
long ComObjectsAlive();

namespace com_detail {
void ObjectCreated();
void ObjectDestroyed();
} // namespace com_detail

template <class First, class... Rest> class ComObject : public First, public Rest... {
public:
    ComObject() { com_detail::ObjectCreated(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!FindInterface<First, Rest...>(iid, object)) {
            if (!QueryExtraInterface(iid, object) || *object == nullptr) {
                *object = nullptr;
                return E_NOINTERFACE;
            }
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        const ULONG left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // This object's IUnknown identity (no reference added).
    IUnknown* GetUnknown() { return static_cast<IUnknown*>(static_cast<First*>(this)); }
    ULONG RefCount() const { return m_refCount.load(); }

protected:
    virtual ~ComObject() { com_detail::ObjectDestroyed(); }

    // Extra ids this object answers: set *object to the interface pointer
    // (no AddRef; the caller adds it) and return true.
    virtual bool QueryExtraInterface(REFIID iid, void** object) { return false; }

private:
    template <class I, class... More> bool FindInterface(REFIID iid, void** object) {
        if (InterfaceMatches<I>(iid)) {
            *object = static_cast<I*>(this);
            return true;
        }
        if constexpr (sizeof...(More) > 0) {
            return FindInterface<More...>(iid, object);
        } else {
            return false;
        }
    }

    std::atomic<ULONG> m_refCount{0};
};

template <class T, class... Args> ComPtr<T> MakeComObject(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}
