#pragma once

#include "lib/VekSpamAssassin.h"
#include "spamengine/SpamEngine.h"
#include "vcl/ComObj.h"
#include "vcl/DispatchTable.h"

#include <memory>
#include <mutex>
#include <string>

namespace spamengine {

// The engine component's COM object: IVekSpamAssassin, late-bound only,
// over one SpamEngine. It reads the engine's registry settings when it is
// made; a private spamd it starts is stopped when the last reference goes.
//
// Any thread may call it without marshalling (the engine is thread-safe),
// the checks of different slots at the same time. A failing member answers
// DISP_E_EXCEPTION with the failure's text.
//
// A caller on a scan thread uses the interface without a reference of its
// own, so the owner may let go while checks run. The object then lives on
// until the last of them has returned, but cuts them short: the last
// release closes their connections and they fail at once (this is how a
// check on a thread that its pool has abandoned ends).
class VekSpamAssassinControl final : public TComObject<IVekSpamAssassin> {
public:
    VekSpamAssassinControl();
    ~VekSpamAssassinControl() override;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPCOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    // References and running calls are counted together: the object is
    // freed when both are gone.
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;

private:
    SpamEngine& engine() const;

    // Constant after construction.
    std::unique_ptr<SpamEngine> m_engine;
    std::string m_settingsError; // the registry settings were unusable
    TDispatchTable m_table;

    // Guarded by m_countLock.
    std::mutex m_countLock;
    ULONG m_references = 0;
    int m_runningCalls = 0;
};

} // namespace spamengine
