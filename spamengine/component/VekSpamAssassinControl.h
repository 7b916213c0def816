#pragma once

#include "lib/VekSpamAssassin.h"
#include "spamengine/SpamEngine.h"
#include "vcl/ComObj.h"
#include "vcl/DispatchTable.h"

#include <memory>
#include <string>

namespace spamengine {

// The engine component's COM object: IVekSpamAssassin, late-bound only,
// over one SpamEngine. It reads the engine's registry settings when it is
// made; a private spamd it starts is stopped when the last reference goes.
//
// Any thread may call it without marshalling (the engine is thread-safe),
// the checks of different slots at the same time. A failing member answers
// DISP_E_EXCEPTION with the failure's text.
class VekSpamAssassinControl final : public TComObject<IVekSpamAssassin> {
public:
    VekSpamAssassinControl();
    ~VekSpamAssassinControl() override;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPCOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    // Holds a reference of its own while the member runs: a caller on a
    // scan thread uses the interface without one, and the owner may let
    // go of the object meanwhile.
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;

private:
    SpamEngine& engine() const;

    // Constant after construction.
    std::unique_ptr<SpamEngine> m_engine;
    std::string m_settingsError; // the registry settings were unusable
    TDispatchTable m_table;
};

} // namespace spamengine
