#pragma once

#include <iosfwd>

namespace spamengine {

// spamengine-check: creates the engine component through the registry as
// the add-in does, initializes it and checks each file given, one check
// slot after the other, printing each answer. Returns the process exit
// code: 0 when every file was checked, 1 when a check failed, 2 for a
// usage error or when the engine could not be created or initialized.
int runEngineCheck(int argc, char** argv, std::ostream& out, std::ostream& err);

} // namespace spamengine
