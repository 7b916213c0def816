#pragma once

// TVekGlobalOptions: the base of every persisted option set. A descendant
// declares its settings as published properties (VCL_PUBLISHED) and sets
// their defaults in its constructor; Load and Save then read and write all
// of them in one registry key (RootKey\RegPath) by walking the published
// property descriptions, inherited ones first.
//
// Layout of one object at a section (a key path below the settings key, ""
// being the key itself): "ClassName" = the class name; one REG_SZ value per
// ordinal, text or wide-text property (decimal text; Booleans "1"/"0";
// enumerations by ordinal; sets by bit mask); an 8-byte REG_BINARY double
// per floating-point property; a sub-key per object property. A string
// list is a key whose value names are the strings (empty data, no
// "ClassName"); a collection is a key with "ClassName" and one sub-key per
// item, "0", "1", ...
//
// The registry object is opened on demand. Load closes it at the end; Save
// leaves it open (the next Load or the destructor closes it), so a change of
// RootKey or RegPath takes effect only after it has been closed. Save writes
// the whole object in one locked read-modify-write of the registry file:
// all of it, or, when it fails, nothing. A string of a string list that
// cannot be a value name (a line break or NUL) makes Save fail before
// anything is written. Errors of the registry layer, conversions and class
// look-ups reach the caller; a failed Load leaves the registry object open.
// Main thread only.

#include "util/VekRegIniFile.h"
#include "vcl/Component.h"

#include <memory>
#include <string>

class TVekGlobalOptions : public TComponent {
    VCL_CLASS(TVekGlobalOptions, TComponent)
public:
    // RootKey HKEY_CURRENT_USER, RegPath "Software\VEK Software\<application
    // title>", Name "GlobalOptions". The registry is not touched.
    explicit TVekGlobalOptions(TComponent* Owner);
    ~TVekGlobalOptions() override;

    virtual void Load();
    virtual void Save();

    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY Value) { FRootKey = Value; }
    const std::string& RegPath() const { return FRegPath; }
    void SetRegPath(const std::string& Value) { FRegPath = Value; }

protected:
    void LoadObject(TObject* Obj, TVekRegIniFile* Reg, const std::string& Section);
    void SaveObject(TObject* Obj, TVekRegIniFile* Reg, const std::string& Section);
    // The open registry object, opened first if there is none. Raises
    // Exception "TVekGlobalOptions.RegPath may not be empty." for an empty
    // RegPath and ERegistryException "Failed to create key <RegPath>" when the
    // settings key cannot be opened or created, followed by the registry's
    // reason in parentheses (a damaged file with its line); nothing stays
    // open then.
    // Owned by this object.
    TVekRegIniFile* GetRegistry();
    void CloseRegistry();
    // Whether a registry object is open (for descendants and tests).
    bool RegistryOpen() const { return FRegistry != nullptr; }

private:
    HKEY FRootKey;
    std::string FRegPath;
    std::unique_ptr<TVekRegIniFile> FRegistry;
};

// The key path of a sub-object: the section and a backslash (none for the
// empty section), then the name.
std::string SectionPath(const std::string& Section, const std::string& Name);
