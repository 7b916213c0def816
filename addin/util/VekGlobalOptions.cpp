#include "util/VekGlobalOptions.h"

#include "util/VekUtils.h"
#include "vcl/AppTitle.h"
#include "vcl/Collection.h"
#include "vcl/StringList.h"
#include "win/Registry.h"
#include "win/TextConv.h"

#include <string_view>

VCL_IMPLEMENT_CLASS(TVekGlobalOptions)

namespace {

const char* const kNoClassName = "noClassname";

// A string of a string list is stored as a value name, which can hold
// neither a line break nor a NUL (the name would end there).
void CheckValueName(const std::string& name) {
    if (name.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos)
        return;
    std::string shown;
    for (char c : name)
        shown += c == '\r'   ? std::string("\\r")
                 : c == '\n' ? std::string("\\n")
                 : c == '\0' ? std::string("\\0")
                             : std::string(1, c);
    throw ERegistryException("Failed to set data for '" + shown +
                             "' (a line break or NUL cannot be stored in a value name)");
}

} // namespace

std::string SectionPath(const std::string& Section, const std::string& Name) {
    return AddTrailingChar(Section, '\\') + Name;
}

TVekGlobalOptions::TVekGlobalOptions(TComponent* Owner)
    : TComponent(Owner), FRootKey(HKEY_CURRENT_USER),
      FRegPath("Software\\VEK Software\\" + ApplicationTitle()) {
    SetName("GlobalOptions");
}

TVekGlobalOptions::~TVekGlobalOptions() {
    CloseRegistry();
}

void TVekGlobalOptions::Load() {
    LoadObject(this, GetRegistry(), "");
    CloseRegistry();
}

void TVekGlobalOptions::Save() {
    TVekRegIniFile* reg = GetRegistry();
    // One locked read-modify-write of the registry file for the whole
    // object, not one per value; and all of it or nothing, so that an error
    // half-way loses neither the rest of a list nor the later properties.
    const HKEY root = reg->RootKey();
    if (RegBeginUpdate(root) != ERROR_SUCCESS)
        throw ERegistryException("Failed to save the settings in " + FRegPath + " (" +
                                 RegLastErrorText() + ")");
    try {
        SaveObject(this, reg, "");
    } catch (...) {
        RegEndUpdate(root, FALSE);
        throw;
    }
    if (RegEndUpdate(root, TRUE) != ERROR_SUCCESS)
        throw ERegistryException("Failed to save the settings in " + FRegPath + " (" +
                                 RegLastErrorText() + ")");
}

TVekRegIniFile* TVekGlobalOptions::GetRegistry() {
    if (FRegistry)
        return FRegistry.get();
    auto reg = std::make_unique<TVekRegIniFile>();
    reg->SetRootKey(FRootKey);
    if (FRegPath.empty())
        throw Exception("TVekGlobalOptions.RegPath may not be empty.");
    // Reads and writes are aimed at the opened key; without it they would
    // land in the root itself, so a key that cannot be had is an error.
    if (!reg->OpenKey(FRegPath, true)) {
        // The registry's reason names a damaged file and its line, which the
        // user needs to mend it.
        std::string message = "Failed to create key " + FRegPath;
        if (!reg->LastErrorText().empty())
            message += " (" + reg->LastErrorText() + ")";
        throw ERegistryException(message);
    }
    FRegistry = std::move(reg);
    return FRegistry.get();
}

void TVekGlobalOptions::CloseRegistry() {
    if (!FRegistry)
        return;
    FRegistry->CloseKey();
    FRegistry.reset();
}

void TVekGlobalOptions::LoadObject(TObject* Obj, TVekRegIniFile* Reg, const std::string& Section) {
    if (auto* list = dynamic_cast<TStrings*>(Obj)) {
        list->Clear();
        Reg->ReadSection(Section, list);
    }
    if (auto* collection = dynamic_cast<TCollection*>(Obj)) {
        // A collection saved without items keeps what its owner put in.
        if (Reg->KeyExists(SectionPath(Section, "0")))
            collection->Clear();
        for (int i = 0;; ++i) {
            const std::string itemPath = SectionPath(Section, std::to_string(i));
            if (!Reg->KeyExists(itemPath))
                break;
            const std::string className = Reg->ReadString(itemPath, "ClassName", kNoClassName);
            TCollectionItem* item = className == kNoClassName
                                        ? collection->Add()
                                        : CreateCollectionItem(FindClass(className), collection);
            LoadObject(item, Reg, itemPath);
        }
    }

    for (const TPropInfo* prop : GetPropList(Obj->ClassType())) {
        if (prop->StoredKind == skFalse)
            continue;
        if (prop->Kind == tkClass) {
            // Loaded in place; the writer is not used. A property without an
            // object has nothing to load into.
            if (TObject* sub = GetObjectProp(Obj, prop))
                LoadObject(sub, Reg, SectionPath(Section, prop->Name));
            continue;
        }
        if (!prop->HasWriter())
            continue;
        switch (prop->Kind) {
        case tkInteger: {
            const auto current = static_cast<int>(GetOrdProp(Obj, prop));
            SetOrdProp(Obj, prop, Reg->ReadInteger(Section, prop->Name, current));
            break;
        }
        case tkInt64: {
            const std::string text =
                Reg->ReadString(Section, prop->Name, IntToStr(GetInt64Prop(Obj, prop)));
            SetInt64Prop(Obj, prop, StrToInt64(text));
            break;
        }
        case tkEnumeration: {
            const std::int64_t current = GetOrdProp(Obj, prop);
            if (prop->IsBoolean) {
                SetOrdProp(Obj, prop, Reg->ReadBool(Section, prop->Name, current != 0) ? 1 : 0);
                break;
            }
            std::int64_t ordinal = Reg->ReadInteger(Section, prop->Name, static_cast<int>(current));
            // An ordinal outside the type would be no value of it at all.
            if (ordinal < prop->MinValue || ordinal > prop->MaxValue)
                ordinal = current;
            SetOrdProp(Obj, prop, ordinal);
            break;
        }
        case tkSet: {
            const auto current = static_cast<int>(GetOrdProp(Obj, prop));
            const int mask = Reg->ReadInteger(Section, prop->Name, current);
            SetOrdProp(Obj, prop, static_cast<std::uint32_t>(mask));
            break;
        }
        case tkString:
            SetStrProp(Obj, prop, Reg->ReadString(Section, prop->Name, GetStrProp(Obj, prop)));
            break;
        case tkWString: {
            const std::string current = WideToAnsi(GetWideStrProp(Obj, prop));
            SetWideStrProp(Obj, prop, AnsiToWide(Reg->ReadString(Section, prop->Name, current)));
            break;
        }
        case tkFloat:
            SetFloatProp(Obj, prop, Reg->ReadFloat(Section, prop->Name, GetFloatProp(Obj, prop)));
            break;
        default:
            break;
        }
    }
}

void TVekGlobalOptions::SaveObject(TObject* Obj, TVekRegIniFile* Reg, const std::string& Section) {
    if (!Obj)
        return;
    if (auto* list = dynamic_cast<TStrings*>(Obj)) {
        // Every string must make a value name before the stored list is
        // erased.
        for (int i = 0; i < list->Count(); ++i)
            CheckValueName(list->Strings(i));
        Reg->EraseSection(Section);
        for (int i = 0; i < list->Count(); ++i)
            Reg->WriteString(Section, list->Strings(i), "");
    } else if (auto* collection = dynamic_cast<TCollection*>(Obj)) {
        Reg->EraseSection(Section);
        Reg->WriteString(Section, "ClassName", Obj->ClassName());
        for (int i = 0; i < collection->Count(); ++i)
            SaveObject(collection->Items(i), Reg, SectionPath(Section, std::to_string(i)));
    } else {
        // Nothing is erased first: values of former properties stay.
        Reg->WriteString(Section, "ClassName", Obj->ClassName());
    }

    for (const TPropInfo* prop : GetPropList(Obj->ClassType())) {
        if (!IsStoredProp(Obj, prop))
            continue;
        switch (prop->Kind) {
        case tkInteger:
            Reg->WriteInteger(Section, prop->Name, static_cast<int>(GetOrdProp(Obj, prop)));
            break;
        case tkInt64:
            Reg->WriteString(Section, prop->Name, IntToStr(GetInt64Prop(Obj, prop)));
            break;
        case tkEnumeration:
            if (prop->IsBoolean)
                Reg->WriteBool(Section, prop->Name, GetOrdProp(Obj, prop) != 0);
            else
                Reg->WriteInteger(Section, prop->Name, static_cast<int>(GetOrdProp(Obj, prop)));
            break;
        case tkSet:
            // The bit mask as the 32-bit integer it is on disk.
            Reg->WriteInteger(Section, prop->Name,
                              static_cast<int>(static_cast<std::uint32_t>(GetOrdProp(Obj, prop))));
            break;
        case tkString:
            Reg->WriteString(Section, prop->Name, GetStrProp(Obj, prop));
            break;
        case tkWString:
            Reg->WriteString(Section, prop->Name, WideToAnsi(GetWideStrProp(Obj, prop)));
            break;
        case tkFloat:
            Reg->WriteFloat(Section, prop->Name, GetFloatProp(Obj, prop));
            break;
        case tkClass:
            SaveObject(GetObjectProp(Obj, prop), Reg, SectionPath(Section, prop->Name));
            break;
        default:
            break;
        }
    }
}
