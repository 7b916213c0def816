/*
 * Checks mail files from the command line with the engine component, created and driven the way a
 * late-bound client drives it. The arguments are parsed first; --help and --register end the run
 * at once. Otherwise COM is started and the component created; it is configured through Invoke by
 * DISPID with the rules folder, preferences file and local-tests flag, and only then initialized.
 * After that the slot count and version are read, and each file's bytes go to one Check method,
 * round robin over the slots, with the answer printed. Every return after CoInitializeEx first
 * calls CoUninitialize.
 */
#include "spamengine/check/EngineCheck.h"

#include "lib/VekSpamAssassin.h"
#include "vcl/OleVariant.h"
#include "vcl/SysUtils.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace spamengine {

namespace {

const char* const kUsage =
    "Usage: spamengine-check [--local] [--prefs FILE] [--rules DIR] FILE...\n"
    "       spamengine-check --register\n"
    "\n"
    "Checks mail files with the SpamAssassin engine component, created through\n"
    "the registry as the add-in creates it, and prints for each file the\n"
    "engine's answer: score#rules#header block.\n"
    "\n"
    "  --local       local tests only (no network tests)\n"
    "  --prefs FILE  SpamAssassin user preferences file\n"
    "                (default: ~/.spamassassin/user_prefs)\n"
    "  --rules DIR   rules folder used instead of SpamAssassin's own\n"
    "  --register    register the engine component next to this program\n"
    "  --help        show this text\n";

// The engine module lies next to this program.
int registerComponent(std::ostream& out, std::ostream& err) {
    // /proc/self/exe names the running executable, so the module is looked for beside the program
    // whatever the working directory or the path it was started by.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto module = self.parent_path() / "VekSpamAssassin.so";
    // RTLD_NOW resolves every symbol at load time, so a module with an unresolved dependency fails
    // here, with dlerror's text, and not later inside the registration call.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        err << "spamengine-check: cannot load " << module.string() << ": " << ::dlerror() << "\n";
        return 2;
    }
    auto reg = reinterpret_cast<DllRegisterServerFunc>(::dlsym(handle, "DllRegisterServer"));
    // A module without the DllRegisterServer export counts as E_FAIL, so nothing is called through
    // a null pointer.
    const HRESULT hr = reg ? reg() : E_FAIL;
    if (FAILED(hr)) {
        err << "spamengine-check: registering " << module.string()
            << " failed: " << OleErrorMessage(hr) << "\n";
        return 2;
    }
    out << "registered " << module.string() << " as " << VekSpamAssassinProgID << "\n";
    return 0;
}

// A default empty argument list serves the property gets and the no-argument methods; every call
// site sits in a try block that catches Exception.
OleVariant invoke(const OleVariant& engine, DISPID id, WORD flags,
                  const std::vector<OleVariant>& args = {}) {
    return engine.Invoke(id, flags, args);
}

} // namespace

// --help and --register are acted on where they appear and end the run: "a.eml --register"
// registers and checks nothing.
int runEngineCheck(int argc, char** argv, std::ostream& out, std::ostream& err) {
    bool local = false;
    std::string prefs;
    std::string rules;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out << kUsage;
            return 0;
        }
        if (arg == "--register") {
            return registerComponent(out, err);
        }
        if (arg == "--local") {
            local = true;
        } else if (arg == "--prefs" || arg == "--rules") {
            // --prefs or --rules as the last argument has no value to take, so it is a usage error
            // with exit code 2.
            if (i + 1 >= argc) {
                err << "spamengine-check: " << arg << " needs "
                    << (arg == "--prefs" ? "a FILE" : "a DIR") << "\n"
                    << kUsage;
                return 2;
            }
            (arg == "--prefs" ? prefs : rules) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            // Any other argument starting with '-' is rejected, a lone "-" among them; an empty
            // argument is taken as a file name.
            err << "spamengine-check: unknown option " << arg << "\n" << kUsage;
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    // Without a file there is nothing to check, so the usage text goes to err with exit code 2.
    if (files.empty()) {
        err << kUsage;
        return 2;
    }
    if (prefs.empty()) {
        // With HOME unset the default becomes "/.spamassassin/user_prefs", rooted at "/".
        const char* home = std::getenv("HOME");
        prefs = std::string(home ? home : "") + "/.spamassassin/user_prefs";
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 0;
    {
        // The engine variant lives in this inner block, so its reference is released when the
        // block ends, before the CoUninitialize at the end.
        OleVariant engine;
        int slots = 0;
        try {
            ComPtr<IVekSpamAssassin> created;
            // On failure the component's own error text is preferred; the HRESULT's message is
            // used only when that text is empty, and a hint about --register follows.
            const HRESULT hr = CoVekSpamAssassinControl::Create(created.ReleaseAndGetAddressOf());
            if (FAILED(hr)) {
                const std::string why = ComLastErrorText();
                err << "spamengine-check: cannot create the engine component "
                    << VekSpamAssassinProgID << ": " << (why.empty() ? OleErrorMessage(hr) : why)
                    << "\n(is it registered? try spamengine-check --register)\n";
                // COM was started above, so this early return has to undo it as well.
                CoUninitialize();
                return 2;
            }
            // From here on the component is reached only through IDispatch by DISPID, as a
            // late-bound caller reaches it.
            engine = OleVariant(ComPtr<IDispatch>(created.Get()));
            // These setters run before Initialize; an empty rules string and the prefs path are
            // passed on exactly as they are.
            invoke(engine, DISPID_VekSpamAssassin_SetRulesFolder, DISPATCH_METHOD,
                   {OleVariant(rules)});
            invoke(engine, DISPID_VekSpamAssassin_SetUserPrefsFile, DISPATCH_METHOD,
                   {OleVariant(prefs)});
            invoke(engine, DISPID_VekSpamAssassin_SetLocalTestsOnly, DISPATCH_METHOD,
                   {OleVariant(local)});
            invoke(engine, DISPID_VekSpamAssassin_Initialize, DISPATCH_METHOD);
            // The slot count is read only after Initialize and decides how files are spread below.
            slots = invoke(engine, DISPID_VekSpamAssassin_MaxCheckSlots, DISPATCH_PROPERTYGET)
                        .AsInteger();
            const std::string version =
                invoke(engine, DISPID_VekSpamAssassin_Version, DISPATCH_PROPERTYGET).AsString();
            out << "SpamAssassin " << version << ", " << slots << " check slots\n";
        } catch (const Exception& e) {
            err << "spamengine-check: " << e.Message() << "\n";
            CoUninitialize();
            return 2;
        }

        for (std::size_t i = 0; i < files.size(); ++i) {
            // Files are spread round robin: with 3 slots, files 0 to 4 use slots 0, 1, 2, 0, 1.
            // The checks still run one after the other. The DISPID is Check0 plus the slot,
            // matching the consecutive DISPIDs the component gives its Check methods.
            const int slot = static_cast<int>(i % static_cast<std::size_t>(slots));
            std::ifstream in(files[i], std::ios::binary);
            // An unreadable file marks the run as failed (exit code 1), but the remaining files
            // are still checked.
            if (!in) {
                err << "spamengine-check: cannot read " << files[i] << "\n";
                result = 1;
                continue;
            }
            std::ostringstream text;
            // The whole file is read in binary mode, so the message reaches the engine with its
            // line endings unchanged.
            text << in.rdbuf();
            try {
                const std::string answer = invoke(engine, DISPID_VekSpamAssassin_Check0 + slot,
                                                  DISPATCH_METHOD, {OleVariant(text.str())})
                                               .AsString();
                out << "== " << files[i] << " (slot " << slot << ")\n" << answer;
                // A newline is added only when the answer lacks one, so the next "== " header
                // starts on a line of its own.
                if (!answer.empty() && answer.back() != '\n') {
                    out << "\n";
                }
            } catch (const Exception& e) {
                // A failed check is reported and gives exit code 1, and the loop goes on with the
                // next file.
                err << "spamengine-check: " << files[i] << ": " << e.Message() << "\n";
                result = 1;
            }
        }
    }
    CoUninitialize();
    return result;
}

} // namespace spamengine
