/*
 * Wraps one SpamEngine as a dispatch-only COM object. The constructor fills a dispatch table that
 * maps each member name to a DISPID and a lambda calling the engine; a failure becomes an
 * Exception, which the table turns into the call's error. The reference count and the count of
 * running Invoke calls share one mutex. Release and Invoke each free the object when they leave
 * both at zero, so a call in progress keeps the object alive.
 */
#include "spamengine/component/VekSpamAssassinControl.h"

#include "spamengine/component/EngineSettings.h"
#include "vcl/ComServer.h"
#include "vcl/SysUtils.h"

namespace spamengine {

namespace {

// The slot count is handed out as a 16-bit VT_I2 integer, truncated to SHORT.
OleVariant shortInteger(int value) {
    VARIANT v;
    v.vt = VT_I2;
    v.iVal = static_cast<SHORT>(value);
    return OleVariant(std::move(v));
}

} // namespace

VekSpamAssassinControl::VekSpamAssassinControl() {
    SpamEngineConfig config;
    // Unusable settings leave the engine on plain defaults so the object can still be built. The
    // message kept in m_settingsError then makes every member call fail through engine().
    if (!readEngineSettings(&config, &m_settingsError)) {
        config = SpamEngineConfig();
    }
    m_engine = std::make_unique<SpamEngine>(config);

    m_table.Method(
        "SetInstallFolder",
        [this](TDispParams& p) {
            engine().setInstallFolder(p.Value(0).AsString());
            return OleVariant(true);
        },
        {"Folder"}, DISPID_VekSpamAssassin_SetInstallFolder);
    m_table.Method(
        "SetRulesFolder",
        [this](TDispParams& p) {
            engine().setRulesFolder(p.Value(0).AsString());
            return OleVariant(true);
        },
        {"Folder"}, DISPID_VekSpamAssassin_SetRulesFolder);
    m_table.Method(
        "SetUserPrefsFile",
        [this](TDispParams& p) {
            engine().setUserPrefsFile(p.Value(0).AsString());
            return OleVariant(true);
        },
        {"FileName"}, DISPID_VekSpamAssassin_SetUserPrefsFile);
    m_table.Method(
        "SetLocalTestsOnly",
        [this](TDispParams& p) {
            engine().setLocalTestsOnly(p.Value(0).AsBool());
            return OleVariant(true);
        },
        {"Value"}, DISPID_VekSpamAssassin_SetLocalTestsOnly);
    m_table.Method(
        "Initialize",
        [this](TDispParams&) {
            std::string error;
            if (!engine().initialize(&error)) {
                throw Exception(error);
            }
            return OleVariant(true);
        },
        {}, DISPID_VekSpamAssassin_Initialize);
    m_table.Property(
        "MaxCheckSlots", [this](TDispParams&) { return shortInteger(engine().maxCheckSlots()); },
        {}, DISPID_VekSpamAssassin_MaxCheckSlots);
    m_table.Property(
        "Version",
        [this](TDispParams&) {
            std::string version;
            std::string error;
            if (!engine().version(&version, &error)) {
                throw Exception(error);
            }
            return OleVariant(version);
        },
        {}, DISPID_VekSpamAssassin_Version);
    // Check0 to Check(limit-1) get consecutive DISPIDs, each lambda capturing its slot: DISPID
    // Check0 + 2 checks on slot 2.
    for (int slot = 0; slot < VekSpamAssassinSlotLimit; ++slot) {
        m_table.Method(
            "Check" + std::to_string(slot),
            [this, slot](TDispParams& p) {
                const std::string message = p.Value(0).AsString();
                std::string answer;
                std::string error;
                if (!engine().check(slot, message, &answer, &error)) {
                    throw Exception(error);
                }
                return OleVariant(answer);
            },
            {"Msg"}, DISPID_VekSpamAssassin_Check0 + slot);
    }
}

VekSpamAssassinControl::~VekSpamAssassinControl() = default;

// No type information is offered, so callers must bind by name or DISPID. GetTypeInfo clears its
// out parameter before answering E_NOTIMPL.
HRESULT VekSpamAssassinControl::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT VekSpamAssassinControl::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT VekSpamAssassinControl::GetIDsOfNames(REFIID riid, LPCOLESTR* names, UINT count, LCID lcid,
                                              DISPID* ids) {
    return m_table.GetIDsOfNames(riid, names, count, lcid, ids);
}

ULONG VekSpamAssassinControl::AddRef() {
    // Counted under the same lock as the running calls, so Release and Invoke see a consistent
    // pair.
    std::lock_guard lock(m_countLock);
    return ++m_references;
}

ULONG VekSpamAssassinControl::Release() {
    ULONG left = 0;
    bool gone = false;
    {
        std::lock_guard lock(m_countLock);
        left = --m_references;
        // When the last reference goes while calls still run, the checks are cancelled but the
        // object is not deleted; the last Invoke to return deletes it.
        if (left == 0 && m_runningCalls > 0) {
            // Under the lock: the last running call cannot free the
            // object meanwhile.
            m_engine->cancelChecks();
        }
        gone = left == 0 && m_runningCalls == 0;
    }
    if (gone) {
        delete this;
    }
    // The count taken under the lock is returned, because the members may already be freed.
    return left;
}

// Counting the call before dispatching keeps a Release during the call from deleting the object.
// For example, the owner releases while a check runs: Release cancels the checks, the check
// returns, and Invoke takes the running count from 1 to 0 and deletes the object.
HRESULT VekSpamAssassinControl::Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags,
                                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                       UINT* argErr) {
    {
        std::lock_guard lock(m_countLock);
        ++m_runningCalls;
    }
    const HRESULT hr = m_table.Invoke(member, riid, lcid, flags, params, result, excepInfo, argErr);
    bool gone = false;
    {
        std::lock_guard lock(m_countLock);
        gone = --m_runningCalls == 0 && m_references == 0;
    }
    if (gone) {
        delete this;
    }
    // hr is a local, so it can still be returned after delete this.
    return hr;
}

// Every member reaches the engine through here, setters included, so a settings error fails each
// call with the same text.
SpamEngine& VekSpamAssassinControl::engine() const {
    if (!m_settingsError.empty()) {
        throw Exception(m_settingsError);
    }
    return *m_engine;
}

} // namespace spamengine
