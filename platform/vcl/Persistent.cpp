/*
 * Implements assignment between persistent objects, plus a process-wide class list that is guarded
 * by a mutex and searched by name. The base Assign hands the work to the source's AssignTo, and
 * the base AssignTo raises EConvertError, so a pair of classes can only be copied when an override
 * handles it. Registration keeps each class once. Lookup compares names without regard to case and
 * returns the first match in registration order.
 */
#include "vcl/Persistent.h"

#include <algorithm>
#include <mutex>

VCL_IMPLEMENT_CLASS(TPersistent)

void TPersistent::Assign(const TPersistent* source) {
    if (source) {
        source->AssignTo(this);
        return;
    }
    throw EConvertError("Cannot assign a nil to a " + ClassName());
}

void TPersistent::AssignTo(TPersistent* dest) const {
    throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest->ClassName());
}

namespace {

struct ClassRegistry {
    std::mutex mutex;
    std::vector<TClass> classes;
};

ClassRegistry& Registry() {
    // A function-local static is built on first use, so classes registered from static
    // initializers in other files do not depend on the order of static initialization.
    static ClassRegistry registry;
    return registry;
}

} // namespace

void RegisterClass(TClass cls) {
    ClassRegistry& reg = Registry();
    std::lock_guard lock(reg.mutex);
    if (std::find(reg.classes.begin(), reg.classes.end(), cls) == reg.classes.end())
        reg.classes.push_back(cls);
}

void RegisterClasses(std::initializer_list<TClass> classes) {
    for (TClass cls : classes)
        RegisterClass(cls);
}

void UnRegisterClass(TClass cls) {
    ClassRegistry& reg = Registry();
    std::lock_guard lock(reg.mutex);
    reg.classes.erase(std::remove(reg.classes.begin(), reg.classes.end(), cls), reg.classes.end());
}

TClass GetClass(const std::string& className) {
    ClassRegistry& reg = Registry();
    std::lock_guard lock(reg.mutex);
    for (TClass cls : reg.classes) {
        if (SameText(cls->ClassName(), className))
            return cls;
    }
    return nullptr;
}

TClass FindClass(const std::string& className) {
    TClass cls = GetClass(className);
    if (!cls)
        throw EClassNotFound("Class " + className + " not found");
    return cls;
}
