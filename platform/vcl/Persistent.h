#pragma once

// TPersistent, the base of objects that can be assigned to one another and
// whose published properties are kept in stored settings, and the registry of
// classes that stored settings may name.
//
// The class registry is process-wide and thread-safe; registering a class
// twice is harmless. Classes are found by name without regard to case.

#include "vcl/TypInfo.h"

class TPersistent : public TObject {
    VCL_CLASS(TPersistent, TObject)
public:
    TPersistent() = default;

    // Copies source into this object. The base raises EConvertError
    // "Cannot assign a <source class> to a <this class>" ("nil" for no
    // source) unless the source knows how to assign itself to this object.
    virtual void Assign(const TPersistent* source);

protected:
    virtual void AssignTo(TPersistent* dest) const;
};

void RegisterClass(TClass cls);
void RegisterClasses(std::initializer_list<TClass> classes);
void UnRegisterClass(TClass cls);
// nullptr when no class of that name is registered.
TClass GetClass(const std::string& className);
// Raises EClassNotFound "Class <name> not found".
TClass FindClass(const std::string& className);
