#pragma once

// The object base and the run-time descriptions of published properties.
//
// Every class of the hierarchy carries one TClassInfo (its class reference,
// TClass): the class name, the parent class, the published properties the
// class declares itself, in declaration order, and the ways to create an
// instance by class reference (used for collection items named in stored
// settings). A class takes part by putting VCL_CLASS(Class, Parent) at the
// top of its body and, in its .cpp file, either VCL_IMPLEMENT_CLASS(Class)
// or VCL_PUBLISHED(Class, p) { p.Integer("Tag", ...); ... }. The table is
// built once, on first use, and is read-only afterwards, so it may be read
// from any thread.
//
// Accessors are type-safe on the declaring side: a reader is a member
// function, a data member or a lambda taking the object; a writer is a
// member function, a data member, a lambda taking the object and the value,
// or nullptr for a property without a writer.
//
// Enumerations, sets and integers may carry identifiers (Idents): the names
// of an enumeration's ordinals, of a set's elements (by bit number), or
// named values of an integer (clBtnFace for a colour). Event properties
// (tkMethod, declared with Event) take a handler bound to an object, and a
// class may publish its handler methods by name (Method), so a stored
// description can say "OnClick = BOKClick".
//
// Errors: the Get/Set helpers raise EPropertyError for a write to a property
// without a writer and for a kind that does not fit the helper, and for a
// handler whose signature does not fit the event.

#include "vcl/SysUtils.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class TObject;
class TClassInfo;
class TComponent;
class TCollection;
class TCollectionItem;
using TClass = const TClassInfo*;

// An event handler with the sender as its one argument.
using TNotifyEvent = std::function<void(TObject* Sender)>;

VCL_DECLARE_EXCEPTION(EPropertyError, Exception)

enum TTypeKind {
    tkUnknown,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString, // 8-bit text
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkWString, // wide (UTF-16) text
    tkVariant,
    tkArray,
    tkRecord,
    tkInterface,
    tkInt64,
    tkDynArray,
};

// Where a property's "stored" answer comes from.
enum TStoredKind { skTrue, skFalse, skPredicate };

// A named value of a property: an enumeration's ordinal, a set element's bit
// number, or an integer.
struct TIdentMapEntry {
    std::string Name;
    std::int64_t Value = 0;
};

// One published property. Ordinal kinds (integer, 64-bit integer, character,
// enumeration, set) travel as a 64-bit integer: the value, the ordinal or the
// set's bit mask. Exactly the reader that fits Kind is set; the writer may be
// empty. Kinds that are never stored (method, variant, ...) have neither.
struct TPropInfo {
    std::string Name;
    TTypeKind Kind = tkUnknown;
    // Enumerations: whether the type is Boolean, and the ordinal range.
    bool IsBoolean = false;
    std::int64_t MinValue = 0;
    std::int64_t MaxValue = 0;
    // Object properties: the declared class of the object, when known.
    TClass PropClass = nullptr;
    // Names of ordinals, set elements or integer values; may be empty.
    std::vector<TIdentMapEntry> Idents;

    TStoredKind StoredKind = skTrue;
    std::function<bool(const TObject&)> StoredProc;

    std::function<std::int64_t(const TObject&)> GetOrd;
    std::function<void(TObject&, std::int64_t)> SetOrd;
    std::function<std::string(const TObject&)> GetStr;
    std::function<void(TObject&, const std::string&)> SetStr;
    std::function<std::u16string(const TObject&)> GetWStr;
    std::function<void(TObject&, const std::u16string&)> SetWStr;
    std::function<double(const TObject&)> GetFloat;
    std::function<void(TObject&, double)> SetFloat;
    std::function<TObject*(const TObject&)> GetObj;
    std::function<void(TObject&, TObject*)> SetObj;
    // Event properties: the handler travels as a std::any holding the
    // event's exact std::function type (empty any: no handler).
    std::function<std::any(const TObject&)> GetMethod;
    std::function<void(TObject&, const std::any&)> SetMethod;

    bool HasWriter() const;
    // The stored specifier for this object: a constant, or the predicate
    // called now.
    bool IsStored(const TObject& obj) const;
    // The value of an identifier (without regard to case), or false.
    bool IdentToValue(const std::string& name, std::int64_t& value) const;
    // The identifier of a value; "" when it has none.
    std::string ValueToIdent(std::int64_t value) const;
};

// A published method: its name and how to bind it to an object, which
// yields the handler as the std::function its signature makes
// (void(TObject*) for a TNotifyEvent handler).
struct TMethodInfo {
    std::string Name;
    std::function<std::any(TObject&)> Bind;
};

// The class reference: name, parent, published properties and factories.
// Built once per class by the macros below; never copied or moved, so
// pointers to it and into it stay valid for the life of the program.
class TClassInfo {
public:
    TClassInfo(const char* className, TClass parent,
               const std::function<void(TClassInfo&)>& describe);
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

    const std::string& ClassName() const { return m_name; }
    TClass ClassParent() const { return m_parent; }
    bool InheritsFrom(TClass other) const;

    // Inherited properties first (the root class's first), then this
    // class's own in declaration order.
    const std::vector<const TPropInfo*>& Properties() const { return m_all; }
    const std::vector<TPropInfo>& OwnProperties() const { return m_own; }
    // By name, without regard to case; nullptr when there is none.
    const TPropInfo* FindProperty(const std::string& name) const;
    // A published method of this class or an ancestor, by name without
    // regard to case; nullptr when there is none.
    const TMethodInfo* FindMethod(const std::string& name) const;

    // Instance creation; nullptr (the function) when the class cannot be
    // created that way. The caller owns what they return.
    TObject* (*NewDefault)() = nullptr;
    TObject* (*NewOwned)(TComponent* owner) = nullptr;
    TObject* (*NewItem)(TCollection* collection) = nullptr;

    // Used while the class is being described.
    TPropInfo& AddProperty(TPropInfo prop);
    void AddMethod(TMethodInfo method);

private:
    std::string m_name;
    TClass m_parent;
    std::vector<TPropInfo> m_own;
    std::vector<TMethodInfo> m_methods;
    std::vector<const TPropInfo*> m_all;
};

// The root of every class: a virtual destructor and its class reference.
class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

    static TClass StaticClass();
    virtual TClass ClassType() const { return StaticClass(); }
    virtual std::string ClassName() const { return ClassType()->ClassName(); }
    bool InheritsFrom(TClass cls) const { return ClassType()->InheritsFrom(cls); }
};

template <class T> class TClassBuilder;

// Put first into the body of every class below TObject. It leaves the access
// at private.
#define VCL_CLASS(Class, Parent)                                                                   \
public:                                                                                            \
    using inherited = Parent;                                                                      \
    static TClass StaticClass();                                                                   \
    TClass ClassType() const override {                                                            \
        return StaticClass();                                                                      \
    }                                                                                              \
    static void PublishProperties(TClassBuilder<Class>& p);                                        \
                                                                                                   \
private:

namespace vcl_detail {

template <class T> void SetFactories(TClassInfo& info) {
    if constexpr (!std::is_abstract_v<T>) {
        if constexpr (std::is_constructible_v<T>)
            info.NewDefault = []() -> TObject* { return new T(); };
        if constexpr (std::is_base_of_v<TComponent, T> && std::is_constructible_v<T, TComponent*>)
            info.NewOwned = [](TComponent* owner) -> TObject* { return new T(owner); };
        if constexpr (std::is_base_of_v<TCollectionItem, T> &&
                      std::is_constructible_v<T, TCollection*>)
            info.NewItem = [](TCollection* collection) -> TObject* { return new T(collection); };
    }
}

template <class T> void Describe(TClassInfo& info) {
    SetFactories<T>(info);
    TClassBuilder<T> builder(info);
    T::PublishProperties(builder);
}

} // namespace vcl_detail

// In the class's .cpp file: a class without published properties of its own.
#define VCL_IMPLEMENT_CLASS(Class)                                                                 \
    TClass Class::StaticClass() {                                                                  \
        static const TClassInfo info(#Class, Class::inherited::StaticClass(),                      \
                                     &vcl_detail::Describe<Class>);                                \
        return &info;                                                                              \
    }                                                                                              \
    void Class::PublishProperties(TClassBuilder<Class>&) {}

// In the class's .cpp file, followed by the body that declares the
// published properties through the builder p, in declaration order.
#define VCL_PUBLISHED(Class, p)                                                                    \
    TClass Class::StaticClass() {                                                                  \
        static const TClassInfo info(#Class, Class::inherited::StaticClass(),                      \
                                     &vcl_detail::Describe<Class>);                                \
        return &info;                                                                              \
    }                                                                                              \
    void Class::PublishProperties(TClassBuilder<Class>& p)

// Declares the published properties of class T. Every method appends one
// property and returns the builder, so Stored() applies to the last one.
template <class T> class TClassBuilder {
public:
    explicit TClassBuilder(TClassInfo& info) : m_info(info) {}

    template <class G, class S = std::nullptr_t>
    TClassBuilder& Integer(const std::string& name, G get, S set = nullptr) {
        return Ordinal<int>(name, tkInteger, get, set, INT32_MIN, INT32_MAX);
    }
    template <class G, class S = std::nullptr_t>
    TClassBuilder& Int64(const std::string& name, G get, S set = nullptr) {
        return Ordinal<std::int64_t>(name, tkInt64, get, set, INT64_MIN, INT64_MAX);
    }
    template <class G, class S = std::nullptr_t>
    TClassBuilder& Boolean(const std::string& name, G get, S set = nullptr) {
        Ordinal<bool>(name, tkEnumeration, get, set, 0, 1);
        m_last->IsBoolean = true;
        return *this;
    }
    // An enumeration E whose ordinals run from 0 to last.
    template <class E, class G, class S = std::nullptr_t>
    TClassBuilder& Enumeration(const std::string& name, E last, G get, S set = nullptr) {
        return Ordinal<E>(name, tkEnumeration, get, set, 0, static_cast<std::int64_t>(last));
    }
    // A set, held as a bit mask of type M (an integer or a bit-mask enum).
    template <class M, class G, class S = std::nullptr_t>
    TClassBuilder& Set(const std::string& name, G get, S set = nullptr) {
        return Ordinal<M>(name, tkSet, get, set, 0, 0);
    }
    template <class G, class S = std::nullptr_t>
    TClassBuilder& String(const std::string& name, G get, S set = nullptr) {
        TPropInfo& prop = Add(name, tkString);
        prop.GetStr = Reader<std::string>(get);
        prop.SetStr = Writer<std::string, const std::string&>(set);
        return *this;
    }
    template <class G, class S = std::nullptr_t>
    TClassBuilder& WideString(const std::string& name, G get, S set = nullptr) {
        TPropInfo& prop = Add(name, tkWString);
        prop.GetWStr = Reader<std::u16string>(get);
        prop.SetWStr = Writer<std::u16string, const std::u16string&>(set);
        return *this;
    }
    // A floating-point property held as V (double by default).
    template <class V = double, class G, class S = std::nullptr_t>
    TClassBuilder& Float(const std::string& name, G get, S set = nullptr) {
        TPropInfo& prop = Add(name, tkFloat);
        prop.GetFloat = [get](const TObject& o) -> double {
            return static_cast<double>(std::invoke(get, static_cast<const T&>(o)));
        };
        prop.SetFloat = Writer<V, double>(set);
        return *this;
    }
    // An object property; the reader returns a pointer to C (a TObject
    // descendant), the writer takes one.
    template <class C, class G, class S = std::nullptr_t>
    TClassBuilder& Object(const std::string& name, G get, S set = nullptr) {
        static_assert(std::is_base_of_v<TObject, C>);
        TPropInfo& prop = Add(name, tkClass);
        // A class's property of its own class: its description is the one
        // being built.
        if constexpr (std::is_same_v<C, T>)
            prop.PropClass = &m_info;
        else
            prop.PropClass = C::StaticClass();
        prop.GetObj = [get](const TObject& o) -> TObject* {
            C* value = std::invoke(get, static_cast<const T&>(o));
            return value;
        };
        if constexpr (!std::is_null_pointer_v<S>) {
            prop.SetObj = [set](TObject& o, TObject* value) {
                C* typed = dynamic_cast<C*>(value);
                if (value && !typed)
                    throw EPropertyError("Invalid property value");
                if constexpr (std::is_member_object_pointer_v<S>)
                    static_cast<T&>(o).*set = typed;
                else
                    std::invoke(set, static_cast<T&>(o), typed);
            };
        }
        return *this;
    }
    // A property of a kind that is described but never stored (tkMethod,
    // tkVariant, tkChar, ...): no accessors.
    TClassBuilder& Other(const std::string& name, TTypeKind kind) {
        Add(name, kind);
        return *this;
    }
    // An event property: a data member of type std::function<void(A...)>.
    template <class R, class... A>
    TClassBuilder& Event(const std::string& name, std::function<R(A...)> T::*member) {
        using Handler = std::function<R(A...)>;
        TPropInfo& prop = Add(name, tkMethod);
        prop.GetMethod = [member](const TObject& o) -> std::any {
            const Handler& handler = static_cast<const T&>(o).*member;
            return handler ? std::any(handler) : std::any();
        };
        prop.SetMethod = [member, name](TObject& o, const std::any& value) {
            if (!value.has_value()) {
                static_cast<T&>(o).*member = nullptr;
                return;
            }
            const Handler* handler = std::any_cast<Handler>(&value);
            if (!handler)
                throw EPropertyError("The handler does not fit the event " + name);
            static_cast<T&>(o).*member = *handler;
        };
        return *this;
    }
    // A published method of T, bound by name from stored descriptions.
    template <class R, class... A>
    TClassBuilder& Method(const std::string& name, R (T::*method)(A...)) {
        TMethodInfo info;
        info.Name = name;
        info.Bind = [method](TObject& o) -> std::any {
            T* self = &static_cast<T&>(o);
            return std::any(std::function<R(A...)>([self, method](A... args) -> R {
                return (self->*method)(std::forward<A>(args)...);
            }));
        };
        m_info.AddMethod(std::move(info));
        return *this;
    }

    // Identifiers of the last property, numbered from 0 in order (the
    // ordinals of an enumeration, the bits of a set).
    TClassBuilder& Names(std::initializer_list<const char*> names) {
        std::int64_t value = 0;
        for (const char* n : names)
            m_last->Idents.push_back({n, value++});
        return *this;
    }
    // Identifiers with their values (named integers such as colours).
    TClassBuilder& Idents(std::vector<TIdentMapEntry> idents) {
        m_last->Idents = std::move(idents);
        return *this;
    }

    TClassBuilder& Stored(bool stored) {
        m_last->StoredKind = stored ? skTrue : skFalse;
        m_last->StoredProc = nullptr;
        return *this;
    }
    // A predicate on the object: a const member function or a callable
    // taking const T&.
    template <class P> TClassBuilder& Stored(P predicate) {
        m_last->StoredKind = skPredicate;
        m_last->StoredProc = [predicate](const TObject& o) -> bool {
            return std::invoke(predicate, static_cast<const T&>(o));
        };
        return *this;
    }

private:
    TPropInfo& Add(const std::string& name, TTypeKind kind) {
        TPropInfo prop;
        prop.Name = name;
        prop.Kind = kind;
        m_last = &m_info.AddProperty(std::move(prop));
        return *m_last;
    }

    template <class V, class G> static std::function<V(const TObject&)> Reader(G get) {
        return [get](const TObject& o) -> V {
            return static_cast<V>(std::invoke(get, static_cast<const T&>(o)));
        };
    }

    // A writer taking the channel's type C and handing the property's type
    // V to the declared writer.
    template <class V, class C, class S> static std::function<void(TObject&, C)> Writer(S set) {
        if constexpr (std::is_null_pointer_v<S>) {
            return {};
        } else if constexpr (std::is_member_object_pointer_v<S>) {
            return [set](TObject& o, C value) { static_cast<T&>(o).*set = static_cast<V>(value); };
        } else {
            return [set](TObject& o, C value) {
                std::invoke(set, static_cast<T&>(o), static_cast<V>(value));
            };
        }
    }

    template <class V, class G, class S>
    TClassBuilder& Ordinal(const std::string& name, TTypeKind kind, G get, S set,
                           std::int64_t minValue, std::int64_t maxValue) {
        TPropInfo& prop = Add(name, kind);
        prop.MinValue = minValue;
        prop.MaxValue = maxValue;
        prop.GetOrd = [get](const TObject& o) -> std::int64_t {
            return static_cast<std::int64_t>(std::invoke(get, static_cast<const T&>(o)));
        };
        prop.SetOrd = Writer<V, std::int64_t>(set);
        return *this;
    }

    TClassInfo& m_info;
    TPropInfo* m_last = nullptr;
};

// The published properties of a class, inherited ones first.
const std::vector<const TPropInfo*>& GetPropList(TClass cls);
// By name, without regard to case; nullptr when the class has none.
const TPropInfo* GetPropInfo(const TObject* obj, const std::string& name);

bool IsStoredProp(const TObject* obj, const TPropInfo* prop);
// Ordinal kinds: the value, ordinal or bit mask.
std::int64_t GetOrdProp(const TObject* obj, const TPropInfo* prop);
void SetOrdProp(TObject* obj, const TPropInfo* prop, std::int64_t value);
std::int64_t GetInt64Prop(const TObject* obj, const TPropInfo* prop);
void SetInt64Prop(TObject* obj, const TPropInfo* prop, std::int64_t value);
std::string GetStrProp(const TObject* obj, const TPropInfo* prop);
void SetStrProp(TObject* obj, const TPropInfo* prop, const std::string& value);
std::u16string GetWideStrProp(const TObject* obj, const TPropInfo* prop);
void SetWideStrProp(TObject* obj, const TPropInfo* prop, const std::u16string& value);
double GetFloatProp(const TObject* obj, const TPropInfo* prop);
void SetFloatProp(TObject* obj, const TPropInfo* prop, double value);
TObject* GetObjectProp(const TObject* obj, const TPropInfo* prop);
void SetObjectProp(TObject* obj, const TPropInfo* prop, TObject* value);
// Event properties: the handler as a std::any (see TPropInfo::GetMethod).
std::any GetMethodProp(const TObject* obj, const TPropInfo* prop);
void SetMethodProp(TObject* obj, const TPropInfo* prop, const std::any& handler);
// The published method of the object's class, bound to the object; an empty
// any when the class has no method of that name.
std::any MethodAddress(TObject* obj, const std::string& name);
