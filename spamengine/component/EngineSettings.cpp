/*
 * Loads the engine's optional settings from the current user's registry key into a config, leaving
 * the defaults where a value is absent. Two helpers sort each value into absent, usable, or
 * present but of the wrong type or size. The reader takes Servers first, then SpamdProgram, then
 * the numeric settings in table order. It stops at the first unusable value and reports only that
 * value.
 */
#include "spamengine/component/EngineSettings.h"

#include "win/Registry.h"

#include <vector>

namespace spamengine {

namespace {

enum class Found { No, Yes, Bad };

// The first query passes no buffer and gets only the type and the byte size. The buffer is one
// byte longer and zero-filled, so the text ends in a NUL even when the stored data has none. The
// string stops at the first NUL.
Found readText(HKEY key, const char* name, std::string* value) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return Found::No;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return Found::Bad;
    }
    std::vector<BYTE> data(size + 1, 0);
    if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
        return Found::Bad;
    }
    *value = std::string(reinterpret_cast<const char*>(data.data()));
    return Found::Yes;
}

// The value is read straight into a DWORD. If that fails, a second query without a buffer tells
// "absent" from "present but not readable as 4 bytes", for example a longer value, which then
// counts as Bad.
Found readNumber(HKEY key, const char* name, DWORD* value) {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
        ERROR_SUCCESS) {
        return RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS
                   ? Found::Bad
                   : Found::No;
    }
    // Only a REG_DWORD of exactly 4 bytes is accepted.
    if (type != REG_DWORD || size != sizeof data) {
        return Found::Bad;
    }
    *value = data;
    return Found::Yes;
}

} // namespace

bool readEngineSettings(SpamEngineConfig* config, std::string* error) {
    HKEY key = nullptr;
    // A missing key is no error: *config keeps its defaults.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kEngineSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return true; // nothing set: the defaults
    }
    const std::string where = std::string("HKEY_CURRENT_USER\\") + kEngineSettingsKey + "\\";
    bool ok = true;
    // Each failure overwrites *error and clears ok. Later steps are skipped once ok is false, so
    // the message names the first bad value.
    const auto bad = [&](const char* name, const std::string& why) {
        *error = "the engine setting " + where + name + " " + why;
        ok = false;
    };

    std::string text;
    switch (readText(key, "Servers", &text)) {
    case Found::Yes:
        // A value made only of spaces, tabs and commas counts as empty and leaves remoteServers as
        // it was.
        if (text.find_first_not_of(" \t,") != std::string::npos) {
            std::string why;
            if (!SpamdAddress::parseList(text, &config->remoteServers, &why)) {
                bad("Servers", "is not usable: " + why);
            }
        }
        break;
    case Found::Bad:
        bad("Servers", "is not text");
        break;
    case Found::No:
        break;
    }
    if (ok) {
        // SpamdProgram is read only when Servers was usable. Empty text keeps the default program.
        switch (readText(key, "SpamdProgram", &text)) {
        case Found::Yes:
            if (!text.empty()) {
                config->daemon.program = text;
            }
            break;
        case Found::Bad:
            bad("SpamdProgram", "is not text");
            break;
        case Found::No:
            break;
        }
    }

    struct NumberSetting {
        const char* name;
        DWORD min;
        DWORD max;
    };
    // Accepted ranges: slots from 1 to kMaxSlots, both timeouts from 1 second to one day, message
    // size from 1 byte up to the largest 32-bit signed int.
    static const NumberSetting numbers[] = {
        {"MaxCheckSlots", 1, SpamEngineConfig::kMaxSlots},
        {"ConnectTimeout", 1, 86400},
        {"Timeout", 1, 86400},
        {"MaxMessageSize", 1, 0x7fffffff},
    };
    for (const auto& setting : numbers) {
        if (!ok) {
            break;
        }
        DWORD value = 0;
        const Found found = readNumber(key, setting.name, &value);
        if (found == Found::No) {
            continue;
        }
        // A wrong type and an out-of-range number give the same message; a ConnectTimeout of 0,
        // for example, reports "must be a number from 1 to 86400".
        if (found == Found::Bad || value < setting.min || value > setting.max) {
            bad(setting.name, "must be a number from " + std::to_string(setting.min) + " to " +
                                  std::to_string(setting.max));
            break;
        }
        // The value goes to its field by comparing the setting's name, so adding a table entry
        // also needs a branch here.
        const std::string name = setting.name;
        if (name == "MaxCheckSlots") {
            config->maxCheckSlots = static_cast<int>(value);
        } else if (name == "ConnectTimeout") {
            config->connectTimeout = std::chrono::seconds(value);
        } else if (name == "Timeout") {
            config->totalTimeout = std::chrono::seconds(value);
        } else {
            config->maxMessageSize = value;
        }
    }
    // Failures break out of the loop and never return early, so the key is closed on every path
    // that opened it. Values stored before a failure stay in *config.
    RegCloseKey(key);
    return ok;
}

} // namespace spamengine
