#pragma once

#include "spamengine/SpamEngine.h"

#include <string>

namespace spamengine {

// The engine's own settings, all optional, under the key
// HKEY_CURRENT_USER\Software\VEK Software\VekSpamAssassin:
//   Servers         REG_SZ     spamd addresses, "host:port" or a socket path,
//                              separated by commas, tried in order; empty
//                              or absent: a private spamd
//   MaxCheckSlots   REG_DWORD  1 .. 10 (default 10)
//   ConnectTimeout  REG_DWORD  seconds to connect (default 30)
//   Timeout         REG_DWORD  seconds for a whole check (default 600)
//   MaxMessageSize  REG_DWORD  bytes; larger messages are refused
//                              (default 512000, as spamc)
//   SpamdProgram    REG_SZ     the spamd to start (default /usr/sbin/spamd)
inline constexpr const char* kEngineSettingsKey = "Software\\VEK Software\\VekSpamAssassin";

// Reads the settings into *config (defaults for what is absent). A value
// that is there but unusable fails with a message naming it.
[[nodiscard]] bool readEngineSettings(SpamEngineConfig* config, std::string* error);

} // namespace spamengine
