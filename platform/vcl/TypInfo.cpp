/*
 * Implements the lookups and checked accessors over the class descriptions. TPropInfo answers
 * identifier and stored queries. TClassInfo builds its flat property list once, at construction,
 * by copying the parent's pointers and appending its own. The free Get/Set helpers call the
 * accessor functions held in a TPropInfo, and each setter checks for the reader of its kind before
 * the writer. Properties are found in that precomputed list, while methods are found by walking
 * the parent chain at lookup time.
 */
#include "vcl/TypInfo.h"

bool TPropInfo::HasWriter() const {
    return SetOrd || SetStr || SetWStr || SetFloat || SetObj || SetMethod;
}

// The first match wins, so with duplicate names the earliest entry decides; value is left
// untouched when nothing matches.
bool TPropInfo::IdentToValue(const std::string& name, std::int64_t& value) const {
    for (const TIdentMapEntry& entry : Idents) {
        if (SameText(entry.Name, name)) {
            value = entry.Value;
            return true;
        }
    }
    return false;
}

// When several identifiers share a value, the first one in Idents is returned.
std::string TPropInfo::ValueToIdent(std::int64_t value) const {
    for (const TIdentMapEntry& entry : Idents) {
        if (entry.Value == value)
            return entry.Name;
    }
    return {};
}

bool TPropInfo::IsStored(const TObject& obj) const {
    switch (StoredKind) {
    case skTrue:
        return true;
    case skFalse:
        return false;
    case skPredicate:
        return StoredProc(obj);
    }
    // Reached only for a StoredKind outside the three enumerators, which counts as stored.
    return true;
}

TClassInfo::TClassInfo(const char* className, TClass parent,
                       const std::function<void(TClassInfo&)>& describe)
    : m_name(className), m_parent(parent) {
    // Describing comes first because AddProperty may reallocate m_own; pointers into it are taken
    // only afterwards.
    if (describe)
        describe(*this);
    // The own entries no longer move from here on, so pointers to them hold.
    if (m_parent)
        m_all = m_parent->Properties();
    for (const TPropInfo& prop : m_own)
        m_all.push_back(&prop);
}

bool TClassInfo::InheritsFrom(TClass other) const {
    // Starts at this class, so a class inherits from itself; a null other is never matched because
    // the loop stops at a null parent.
    for (TClass cls = this; cls; cls = cls->m_parent) {
        if (cls == other)
            return true;
    }
    return false;
}

const TPropInfo* TClassInfo::FindProperty(const std::string& name) const {
    // m_all holds inherited entries first, so an ancestor's property hides an own one with the
    // same name.
    for (const TPropInfo* prop : m_all) {
        if (SameText(prop->Name, name))
            return prop;
    }
    return nullptr;
}

TPropInfo& TClassInfo::AddProperty(TPropInfo prop) {
    // The returned reference stays valid only until the next AddProperty, which may reallocate the
    // vector.
    m_own.push_back(std::move(prop));
    return m_own.back();
}

void TClassInfo::AddMethod(TMethodInfo method) {
    m_methods.push_back(std::move(method));
}

const TMethodInfo* TClassInfo::FindMethod(const std::string& name) const {
    // Walks from this class upward, so a method of the derived class hides an ancestor's method of
    // the same name.
    for (TClass cls = this; cls; cls = cls->m_parent) {
        for (const TMethodInfo& method : cls->m_methods) {
            if (SameText(method.Name, name))
                return &method;
        }
    }
    return nullptr;
}

TClass TObject::StaticClass() {
    // The root has no parent and publishes nothing.
    static const TClassInfo info("TObject", nullptr, nullptr);
    return &info;
}

const std::vector<const TPropInfo*>& GetPropList(TClass cls) {
    return cls->Properties();
}

const TPropInfo* GetPropInfo(const TObject* obj, const std::string& name) {
    return obj->ClassType()->FindProperty(name);
}

namespace {

[[noreturn]] void InvalidType(const TPropInfo* prop) {
    throw EPropertyError("Invalid property type: " + prop->Name);
}

[[noreturn]] void ReadOnly(const TPropInfo* prop) {
    throw EPropertyError("Property " + prop->Name + " is read-only");
}

} // namespace

bool IsStoredProp(const TObject* obj, const TPropInfo* prop) {
    return prop->IsStored(*obj);
}

std::int64_t GetOrdProp(const TObject* obj, const TPropInfo* prop) {
    // The kind is judged by which reader is set, not by the Kind field.
    if (!prop->GetOrd)
        InvalidType(prop);
    return prop->GetOrd(*obj);
}

void SetOrdProp(TObject* obj, const TPropInfo* prop, std::int64_t value) {
    // The reader is checked first, so a property of the wrong kind reports an invalid type rather
    // than read-only.
    if (!prop->GetOrd)
        InvalidType(prop);
    if (!prop->SetOrd)
        ReadOnly(prop);
    prop->SetOrd(*obj, value);
}

std::int64_t GetInt64Prop(const TObject* obj, const TPropInfo* prop) {
    // 64-bit integers travel on the same ordinal channel as every other ordinal kind.
    return GetOrdProp(obj, prop);
}

void SetInt64Prop(TObject* obj, const TPropInfo* prop, std::int64_t value) {
    SetOrdProp(obj, prop, value);
}

std::string GetStrProp(const TObject* obj, const TPropInfo* prop) {
    if (!prop->GetStr)
        InvalidType(prop);
    return prop->GetStr(*obj);
}

void SetStrProp(TObject* obj, const TPropInfo* prop, const std::string& value) {
    if (!prop->GetStr)
        InvalidType(prop);
    if (!prop->SetStr)
        ReadOnly(prop);
    prop->SetStr(*obj, value);
}

std::u16string GetWideStrProp(const TObject* obj, const TPropInfo* prop) {
    if (!prop->GetWStr)
        InvalidType(prop);
    return prop->GetWStr(*obj);
}

void SetWideStrProp(TObject* obj, const TPropInfo* prop, const std::u16string& value) {
    if (!prop->GetWStr)
        InvalidType(prop);
    if (!prop->SetWStr)
        ReadOnly(prop);
    prop->SetWStr(*obj, value);
}

double GetFloatProp(const TObject* obj, const TPropInfo* prop) {
    if (!prop->GetFloat)
        InvalidType(prop);
    return prop->GetFloat(*obj);
}

void SetFloatProp(TObject* obj, const TPropInfo* prop, double value) {
    if (!prop->GetFloat)
        InvalidType(prop);
    if (!prop->SetFloat)
        ReadOnly(prop);
    prop->SetFloat(*obj, value);
}

TObject* GetObjectProp(const TObject* obj, const TPropInfo* prop) {
    if (!prop->GetObj)
        InvalidType(prop);
    return prop->GetObj(*obj);
}

void SetObjectProp(TObject* obj, const TPropInfo* prop, TObject* value) {
    if (!prop->GetObj)
        InvalidType(prop);
    if (!prop->SetObj)
        ReadOnly(prop);
    prop->SetObj(*obj, value);
}

std::any GetMethodProp(const TObject* obj, const TPropInfo* prop) {
    if (!prop->GetMethod)
        InvalidType(prop);
    return prop->GetMethod(*obj);
}

void SetMethodProp(TObject* obj, const TPropInfo* prop, const std::any& handler) {
    if (!prop->GetMethod)
        InvalidType(prop);
    if (!prop->SetMethod)
        ReadOnly(prop);
    prop->SetMethod(*obj, handler);
}

std::any MethodAddress(TObject* obj, const std::string& name) {
    const TMethodInfo* method = obj->ClassType()->FindMethod(name);
    // Bind builds a new handler on each call, capturing the object's address, so the handler is
    // usable only while obj lives.
    return method ? method->Bind(*obj) : std::any();
}
