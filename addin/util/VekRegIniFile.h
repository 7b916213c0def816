#pragma once

// TVekRegIniFile: the platform's registry-ini view (TRegIniFile) with
// floating-point values, stored as REG_BINARY of exactly 8 bytes (an IEEE 754
// double, little-endian). Used by the registry-backed settings component on
// the main thread; same rules as TRegIniFile.

#include "vcl/RegIniFile.h"

class TVekRegIniFile : public TRegIniFile {
    VCL_CLASS(TVekRegIniFile, TRegIniFile)
public:
    explicit TVekRegIniFile(const std::string& fileName = "");
    TVekRegIniFile(const std::string& fileName, REGSAM access);

    // Default when the section or the value does not exist. A value longer
    // than 8 bytes raises ERegistryException "Failed to get data for
    // '<ident>'"; any other value that is not REG_BINARY of 8 bytes raises
    // "Invalid data type for '<ident>'". The current key is kept.
    double ReadFloat(const std::string& Section, const std::string& Ident, double Default);
    // Creates the section if needed; "Failed to create key <section>" or
    // "Failed to set data for '<ident>'" on failure.
    void WriteFloat(const std::string& Section, const std::string& Ident, double Value);

    using TRegIniFile::ReadFloat;
    using TRegIniFile::WriteFloat;
};
