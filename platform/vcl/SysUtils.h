#pragma once

// Exceptions with messages and the text/number conversions of the platform's
// run-time library. 8-bit text (AnsiString) is UTF-8, wide text
// (WideString) is UTF-16.

#include "win/WinTypes.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

using AnsiString = std::string;
using WideString = std::u16string;

// Base of every error the system raises. The message is what the user or
// the caller sees; what() returns it too.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : m_message(std::move(message)) {}
    const std::string& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

#define VCL_DECLARE_EXCEPTION(Name, Base)                                                          \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
    };

VCL_DECLARE_EXCEPTION(EConvertError, Exception)
VCL_DECLARE_EXCEPTION(EInvalidCast, Exception)
VCL_DECLARE_EXCEPTION(EListError, Exception)
VCL_DECLARE_EXCEPTION(EStringListError, Exception)
VCL_DECLARE_EXCEPTION(EClassNotFound, Exception)
VCL_DECLARE_EXCEPTION(EReadError, Exception)
VCL_DECLARE_EXCEPTION(EWriteError, Exception)
VCL_DECLARE_EXCEPTION(EFOpenError, Exception)
VCL_DECLARE_EXCEPTION(EFCreateError, Exception)
VCL_DECLARE_EXCEPTION(ERegistryException, Exception)
VCL_DECLARE_EXCEPTION(EResNotFound, Exception)
VCL_DECLARE_EXCEPTION(EThread, Exception)
VCL_DECLARE_EXCEPTION(EInvalidOperation, Exception)

// An operating-system failure, with its error code.
class EOSError : public Exception {
public:
    EOSError(std::string message, DWORD errorCode)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    DWORD ErrorCode;
};

// The platform's assertion error: message, source file and line.
class EAssertionFailed : public Exception {
public:
    EAssertionFailed(const std::string& message, const std::string& source, int line);
    std::string Source;
    int Line;
};

// Raises EAssertionFailed with "<message> (<source>, line <line>)" when
// condition is false. The message defaults to "Assertion failure".
void Assert(bool condition, const std::string& message = "Assertion failure",
            const std::string& source = "", int line = 0);
#define VCL_ASSERT(cond) ::Assert((cond), "Assertion failure", __FILE__, __LINE__)

// Number formats of the user's locale (only the decimal separator matters
// here). Initialised from the locale of the environment (LC_ALL,
// LC_NUMERIC, LANG); tests may change it.
struct TFormatSettings {
    char DecimalSeparator = '.';
};
extern TFormatSettings FormatSettings;
TFormatSettings FormatSettingsForLocale(const std::string& localeName);

// The SpamAssassin, registry and protocol formats always use ".".
TFormatSettings InvariantFormatSettings();

std::string IntToStr(std::int64_t value);
// Decimal integer with optional sign, no blanks; raises EConvertError
// "'<text>' is not a valid integer value".
int StrToInt(const std::string& text);
std::int64_t StrToInt64(const std::string& text);
bool TryStrToInt(const std::string& text, int& value);
bool TryStrToInt64(const std::string& text, std::int64_t& value);
int StrToIntDef(const std::string& text, int def);

// Decimal number with the given separator (optional sign and exponent,
// surrounding blanks allowed); raises EConvertError
// "'<text>' is not a valid floating point value".
double StrToFloat(const std::string& text, const TFormatSettings& fs = FormatSettings);
bool TryStrToFloat(const std::string& text, double& value,
                   const TFormatSettings& fs = FormatSettings);
// Shortest general form with up to 15 significant digits.
std::string FloatToStr(double value, const TFormatSettings& fs = FormatSettings);

std::string Trim(const std::string& text);
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);
// Case-insensitive comparison in the user's locale (UTF-8 aware); <0, 0, >0.
// Texts that the locale finds equal are ordered by their code points and, if
// those are equal too, by their bytes, so that texts differing only in bytes
// that are no valid UTF-8 never count as the same.
int AnsiCompareText(const std::string& a, const std::string& b);
// Comparison that ignores the case of the letters A to Z only and is
// otherwise byte by byte, whatever the locale; <0, 0, >0.
int CompareText(const std::string& a, const std::string& b);
bool SameText(const std::string& a, const std::string& b);
