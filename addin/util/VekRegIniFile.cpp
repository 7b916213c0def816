/*
 * Adds per-section double values to the registry-ini view: each method calls the bare-name
 * TRegistry version inside WithSection. ReadFloat keeps Default unless the value exists;
 * WriteFloat creates a missing section key first.
 */
#include "util/VekRegIniFile.h"

VCL_IMPLEMENT_CLASS(TVekRegIniFile)

TVekRegIniFile::TVekRegIniFile(const std::string& fileName) : TRegIniFile(fileName) {}

TVekRegIniFile::TVekRegIniFile(const std::string& fileName, REGSAM access)
    : TRegIniFile(fileName, access) {}

double TVekRegIniFile::ReadFloat(const std::string& Section, const std::string& Ident,
                                 double Default) {
    double result = Default;
    WithSection(Section, [&] {
        if (ValueExists(Ident))
            result = TRegistry::ReadFloat(Ident);
    });
    return result;
}

void TVekRegIniFile::WriteFloat(const std::string& Section, const std::string& Ident,
                                double Value) {
    // A first save of a new section has no key yet, so it is created before the write.
    if (!KeyExists(Section))
        CreateKey(Section);
    WithSection(Section, [&] { TRegistry::WriteFloat(Ident, Value); });
}
