#pragma once

// A counted reference to a COM interface: AddRef on copy, Release on
// destruction or reset. Not synchronised itself (one owner thread), while the
// object's count is.
//
//     ComPtr<IFoo> foo;
//     unknown.As(&foo);                     // QueryInterface, S_OK or E_NOINTERFACE
//     ComPtr<IBar> bar = ComPtr<IBar>::QueryFrom(foo.Get());
//     obj->GetThing(thing.ReleaseAndGetAddressOf());   // out-parameter

#include "com/IUnknown.h"

#include <cstddef>
#include <utility>

template <class T> class ComPtr {
public:
    using InterfaceType = T;

    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Adds a reference to p.
    ComPtr(T* p) noexcept : m_ptr(p) { InternalAddRef(); }
    ComPtr(const ComPtr& other) noexcept : m_ptr(other.m_ptr) { InternalAddRef(); }
    ComPtr(ComPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& other) noexcept : m_ptr(other.Get()) {
        InternalAddRef();
    }
    ~ComPtr() { InternalRelease(); }

    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p) noexcept {
        ComPtr(p).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    // Releases the held reference (if any) and returns the slot, for
    // out-parameters that hand over a reference.
    T** ReleaseAndGetAddressOf() noexcept {
        Reset();
        return &m_ptr;
    }
    T** GetAddressOf() noexcept { return &m_ptr; }
    // The slot as void**, released first, for QueryInterface-shaped calls.
    void** ReleaseAndGetVoidAddressOf() noexcept {
        Reset();
        return reinterpret_cast<void**>(&m_ptr);
    }

    // Takes over a reference without adding one.
    void Attach(T* p) noexcept {
        InternalRelease();
        m_ptr = p;
    }
    // Gives up the reference without releasing it.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_ptr, nullptr); }
    void Reset() noexcept {
        T* p = std::exchange(m_ptr, nullptr);
        if (p != nullptr) {
            p->Release();
        }
    }
    void Swap(ComPtr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    // Hands a new reference to an out-parameter.
    HRESULT CopyTo(T** out) const noexcept {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = m_ptr;
        InternalAddRef();
        return S_OK;
    }

    // QueryInterface for U into *out.
    template <class U> HRESULT As(ComPtr<U>* out) const noexcept {
        if (out == nullptr) {
            return E_POINTER;
        }
        out->Reset();
        if (m_ptr == nullptr) {
            return E_POINTER;
        }
        return m_ptr->QueryInterface(uuidof<U>(), out->ReleaseAndGetVoidAddressOf());
    }

    // The T interface of p, or null when p is null or lacks it.
    static ComPtr QueryFrom(IUnknown* p) noexcept {
        ComPtr result;
        if (p != nullptr) {
            p->QueryInterface(uuidof<T>(), result.ReleaseAndGetVoidAddressOf());
        }
        return result;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_ptr == b.m_ptr; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.m_ptr == nullptr; }

private:
    void InternalAddRef() const noexcept {
        if (m_ptr != nullptr) {
            m_ptr->AddRef();
        }
    }
    void InternalRelease() noexcept {
        T* p = std::exchange(m_ptr, nullptr);
        if (p != nullptr) {
            p->Release();
        }
    }

    T* m_ptr = nullptr;
};

// True when a and b are the same object (same IUnknown identity).
bool IsSameComObject(IUnknown* a, IUnknown* b);
