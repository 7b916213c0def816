/*
 * Tests connection points and the TOleServer event sink. Button is an event source whose
 * ConnectionPointList holds one point for DIID_ButtonEvents. Click fires a two-argument event
 * through that point, with CancelDefault passed by reference so sinks can change it. Sink records
 * each call, and can set cancel, return a chosen HRESULT or unadvise itself in mid-call; it
 * answers the event IID through QueryExtraInterface. The tests cover advising, firing and error
 * reporting, enumerators, refused connections, and TButtonServer, which receives events in
 * InvokeEvent and is driven by ConnectTo, Connect, Disconnect and destruction.
 */
#include "com/Com.h"
#include "vcl/OleServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr IID DIID_ButtonEvents = GuidFromString("{000C0351-0000-0000-C000-000000000046}");
// No Button adds a point for DIID_OtherEvents, so advising on it fails.
constexpr IID DIID_OtherEvents = GuidFromString("{7B000000-0000-0000-0000-000000000001}");
constexpr CLSID CLSID_Button = GuidFromString("{7B000000-0000-0000-0000-000000000002}");
constexpr DISPID kClick = 1;

// An event source: a button that raises Click(Ctrl, var CancelDefault).
class Button final : public ComObject<IDispatch, IConnectionPointContainer> {
public:
    // Click and Events reach the point through m_events, which is set here from the list's Add.
    Button() { m_events = m_points.Add(DIID_ButtonEvents); }

    // Returns CancelDefault as the sinks left it.
    bool Click(HRESULT* hr = nullptr) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        // Arguments are given in declared order (Ctrl, CancelDefault). Sink reads CancelDefault at
        // rgvarg[0], so Fire lays them out in reverse, as DISPPARAMS order needs.
        const HRESULT result = m_events->Fire(
            kClick, {VariantFromDispatch(static_cast<IDispatch*>(this)), VariantByRef(&cancel)});
        if (hr != nullptr) {
            *hr = result;
        }
        return cancel != VARIANT_FALSE;
    }
    ConnectionPoint* Events() const { return m_events; }

    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return m_points.FindConnectionPoint(iid, point);
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        return m_points.EnumConnectionPoints(points);
    }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

private:
    // The list is given the button, and GetConnectionPointContainer hands it back, as the identity
    // check in the first test expects.
    ConnectionPointList m_points{this};
    ConnectionPoint* m_events = nullptr;
};

// A plain sink answering the event interface.
class Sink final : public ComObject<IDispatch> {
public:
    // cancel decides whether Invoke sets CancelDefault to true; answer is the HRESULT that Invoke
    // returns.
    explicit Sink(bool cancel, HRESULT answer = S_OK) : m_cancel(cancel), m_answer(answer) {}
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        ++calls;
        lastId = id;
        // rgvarg[0] is the last argument: CancelDefault by reference.
        if (params->cArgs == 2 && params->rgvarg[0].vt == (VT_BOOL | VT_BYREF)) {
            // sawCancel is read before this sink's own write, so it shows what earlier sinks left.
            sawCancel = *params->rgvarg[0].pboolVal != VARIANT_FALSE;
            if (m_cancel) {
                *params->rgvarg[0].pboolVal = VARIANT_TRUE;
            }
        }
        // Unadvising from inside Invoke checks that Fire copes with a connection removed during
        // the call.
        if (unadviseFrom != nullptr) {
            unadviseFrom->Unadvise(cookie);
        }
        return m_answer;
    }
    int calls = 0;
    DISPID lastId = 0;
    bool sawCancel = false;
    ConnectionPoint* unadviseFrom = nullptr;
    DWORD cookie = 0;

protected:
    // Answering DIID_ButtonEvents with IDispatch is what lets Advise accept a Sink, while a
    // Button, lacking this answer, is refused.
    bool QueryExtraInterface(REFIID iid, void** object) override {
        if (iid == DIID_ButtonEvents) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return false;
    }

private:
    bool m_cancel;
    HRESULT m_answer;
};

TEST(ConnectionPointTest, AdvisesFiresAndUnadvises) {
    const long before = ComObjectsAlive();
    {
        ComPtr<Button> button = MakeComObject<Button>();
        ComPtr<Sink> first = MakeComObject<Sink>(false);
        ComPtr<Sink> second = MakeComObject<Sink>(true, DISP_E_MEMBERNOTFOUND);

        DWORD cookie1 = 0;
        DWORD cookie2 = 0;
        ASSERT_EQ(ComAdvise(button->GetUnknown(), DIID_ButtonEvents, first->GetUnknown(), &cookie1),
                  S_OK);
        ASSERT_EQ(
            ComAdvise(button->GetUnknown(), DIID_ButtonEvents, second->GetUnknown(), &cookie2),
            S_OK);
        // Cookies are non-zero and distinct for each connection.
        EXPECT_NE(cookie1, 0u);
        EXPECT_NE(cookie1, cookie2);
        EXPECT_EQ(button->Events()->ConnectionCount(), 2u);

        HRESULT hr = S_OK;
        EXPECT_TRUE(button->Click(&hr));      // the second sink cancels
        EXPECT_EQ(hr, DISP_E_MEMBERNOTFOUND); // the first failure is reported
        EXPECT_EQ(first->calls, 1);
        EXPECT_FALSE(first->sawCancel);
        // The return of the second sink is still reported even though the first sink succeeded.
        EXPECT_EQ(second->lastId, kClick);

        ComPtr<IEnumConnections> connections;
        ASSERT_EQ(button->Events()->EnumConnections(connections.ReleaseAndGetAddressOf()), S_OK);
        CONNECTDATA data[3];
        ULONG fetched = 0;
        // Asking for 3 when only 2 exist gives S_FALSE and fetched 2. Connections come back in
        // advise order, and each pUnk carries a reference the caller must release.
        EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 2u);
        EXPECT_EQ(data[0].dwCookie, cookie1);
        data[0].pUnk->Release();
        data[1].pUnk->Release();

        ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(button->Events()->GetConnectionPointContainer(container.ReleaseAndGetAddressOf()),
                  S_OK);
        EXPECT_TRUE(IsSameComObject(container.Get(), button->GetUnknown()));

        EXPECT_EQ(ComUnadvise(button->GetUnknown(), DIID_ButtonEvents, cookie2), S_OK);
        // A cookie that was already removed gives CONNECT_E_NOCONNECTION.
        EXPECT_EQ(ComUnadvise(button->GetUnknown(), DIID_ButtonEvents, cookie2),
                  CONNECT_E_NOCONNECTION);
        // With the cancelling sink gone, nothing sets CancelDefault, and the second sink's call
        // count stays 1.
        EXPECT_FALSE(button->Click());
        EXPECT_EQ(second->calls, 1);

        // A sink that unadvises itself while being called.
        first->unadviseFrom = button->Events();
        first->cookie = cookie1;
        // The first sink unadvises itself during this Click, which leaves no connections.
        button->Click();
        EXPECT_EQ(button->Events()->ConnectionCount(), 0u);
        // Cleared, so that a later call cannot unadvise the old cookie again.
        first->unadviseFrom = nullptr;
    }
    EXPECT_EQ(ComObjectsAlive(), before);
}

TEST(ConnectionPointTest, EnumeratorsHoldTheirItemsAndKeepTheirPlace) {
    const long before = ComObjectsAlive();
    {
        ComPtr<Button> button = MakeComObject<Button>();
        ComPtr<IEnumConnectionPoints> points;
        ASSERT_EQ(button->EnumConnectionPoints(points.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IEnumConnectionPoints> copy;
        ASSERT_EQ(points->Clone(copy.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(points->Next(1, point.ReleaseAndGetAddressOf(), nullptr), S_OK);
        EXPECT_EQ(point.Get(), static_cast<IConnectionPoint*>(button->Events()));
        // Button has a single point, so the second Next finds nothing.
        EXPECT_EQ(points->Next(1, point.ReleaseAndGetAddressOf(), nullptr), S_FALSE);
        EXPECT_EQ(copy->Skip(1), S_FALSE); // the clone started where the original was
        EXPECT_EQ(copy->Reset(), S_OK);
        // Reset rewinds the clone, and Next then yields the point again.
        EXPECT_EQ(copy->Next(1, point.ReleaseAndGetAddressOf(), nullptr), S_OK);

        // A listed sink stays alive while the list exists, even when it has
        // been unadvised and its client let it go.
        ComPtr<Sink> sink = MakeComObject<Sink>(false);
        DWORD cookie = 0;
        ASSERT_EQ(ComAdvise(button->GetUnknown(), DIID_ButtonEvents, sink->GetUnknown(), &cookie),
                  S_OK);
        ComPtr<IEnumConnections> connections;
        ASSERT_EQ(button->Events()->EnumConnections(connections.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(button->Events()->Unadvise(cookie), S_OK);
        IUnknown* const listed = sink->GetUnknown();
        sink.Reset();
        CONNECTDATA data;
        ASSERT_EQ(connections->Next(1, &data, nullptr), S_OK);
        EXPECT_EQ(data.pUnk, listed);
        EXPECT_EQ(data.dwCookie, cookie);
        // This drops the reference Next handed out. The enumerator's own reference goes when
        // connections is destroyed at scope end, which the object count then checks.
        data.pUnk->Release();
    }
    EXPECT_EQ(ComObjectsAlive(), before);
}

TEST(ConnectionPointTest, RefusesWrongSinksAndUnknownPoints) {
    ComPtr<Button> button = MakeComObject<Button>();
    ComPtr<Button> notASink = MakeComObject<Button>();
    DWORD cookie = 7;
    // A Button does not answer the event IID, so it is refused, and the cookie, which started at
    // 7, is set to 0.
    EXPECT_EQ(ComAdvise(button->GetUnknown(), DIID_ButtonEvents, notASink->GetUnknown(), &cookie),
              CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    ComPtr<Sink> sink = MakeComObject<Sink>(false);
    EXPECT_EQ(ComAdvise(button->GetUnknown(), DIID_OtherEvents, sink->GetUnknown(), &cookie),
              CONNECT_E_NOCONNECTION);
    // A Sink is no connection point container, so the lookup fails with E_NOINTERFACE.
    EXPECT_EQ(ComAdvise(sink->GetUnknown(), DIID_ButtonEvents, sink->GetUnknown(), &cookie),
              E_NOINTERFACE);
}

// The server component of a button, as the add-in's button sink uses it.
class TButtonServer : public TOleServer {
public:
    TButtonServer() : TOleServer(nullptr) {}
    // events keeps each received DISPID together with a copy of its parameters, in arrival order.
    std::vector<std::pair<DISPID, TVariantArray>> events;
    bool cancel = false;
    bool raise = false;

protected:
    void InitServerData(TServerData& data) override {
        data.ClassID = CLSID_Button;
        data.EventIID = DIID_ButtonEvents;
        data.Version = 500;
    }
    // Params is in declared order, so Params[1] is CancelDefault. The throw lets the test check
    // that a handler exception does not reach the source.
    void InvokeEvent(DISPID DispID, TVariantArray& Params) override {
        events.emplace_back(DispID, Params);
        if (raise) {
            throw Exception("handler failed");
        }
        if (DispID == kClick && cancel) {
            Params[1] = true;
        }
    }
};

TEST(OleServerTest, DeliversEventsInDeclaredOrderAndCopiesBack) {
    ComPtr<Button> button = MakeComObject<Button>();
    auto server = std::make_unique<TButtonServer>();
    // ConnectTo advises a sink on the button's event point; EventsConnection returns the non-zero
    // cookie.
    server->ConnectTo(button->GetUnknown());
    EXPECT_NE(server->EventsConnection(), 0u);
    EXPECT_EQ(button->Events()->ConnectionCount(), 1u);

    EXPECT_FALSE(button->Click());
    ASSERT_EQ(server->events.size(), 1u);
    EXPECT_EQ(server->events[0].first, kClick);
    ASSERT_EQ(server->events[0].second.size(), 2u);
    // The first parameter is the button itself, as Click passes it.
    EXPECT_TRUE(
        IsSameComObject(server->events[0].second[0].AsDispatch().Get(), button->GetUnknown()));
    EXPECT_FALSE(server->events[0].second[1].AsBool());

    server->cancel = true;
    EXPECT_TRUE(button->Click()); // the handler's change reached the source

    // A handler that raises: the source still sees success.
    server->raise = true;
    HRESULT hr = E_FAIL;
    button->Click(&hr);
    EXPECT_EQ(hr, S_OK);
    server->raise = false;

    // Named arguments land at the position of their id.
    VARIANT args[2] = {VariantFromInt(10), VariantFromInt(20)};
    DISPID namedIds[2] = {1, 0};
    DISPPARAMS named{args, namedIds, 2, 2};
    EXPECT_EQ(server->EventDispatch()->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &named, nullptr,
                                              nullptr, nullptr),
              S_OK);
    ASSERT_EQ(server->events.back().first, 5);
    EXPECT_EQ(server->events.back().second[0].AsInteger(), 20);
    EXPECT_EQ(server->events.back().second[1].AsInteger(), 10);

    // Disconnect unadvises and clears both the cookie and the default interface.
    server->Disconnect();
    EXPECT_EQ(server->EventsConnection(), 0u);
    EXPECT_EQ(button->Events()->ConnectionCount(), 0u);
    EXPECT_EQ(server->DefaultInterface(), nullptr);
}

TEST(OleServerTest, DestructionUnadvisesAndLeavesAHarmlessSink) {
    ComPtr<Button> button = MakeComObject<Button>();
    auto server = std::make_unique<TButtonServer>();
    server->ConnectTo(button->GetUnknown());
    // The test keeps its own reference to the sink so that it outlives the server.
    ComPtr<IDispatch> sink(server->EventDispatch());
    server.reset();
    EXPECT_EQ(button->Events()->ConnectionCount(), 0u);
    DISPPARAMS none{};
    // The orphaned sink still answers S_OK after its server is destroyed.
    EXPECT_EQ(sink->Invoke(kClick, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              S_OK);
}

TEST(OleServerTest, ConnectFindsTheServerByConnectKind) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    TButtonServer server;
    // ckRunningInstance looks up an active object for the server's ClassID. None is registered
    // yet, so Connect throws EOleSysError.
    server.SetConnectKind(ckRunningInstance);
    EXPECT_THROW(server.Connect(), EOleSysError);

    ComPtr<Button> running = MakeComObject<Button>();
    DWORD cookie = 0;
    ASSERT_EQ(RegisterActiveObject(running->GetUnknown(), CLSID_Button, 0, &cookie), S_OK);
    server.Connect();
    EXPECT_TRUE(IsSameComObject(server.DefaultInterface(), running->GetUnknown()));
    EXPECT_EQ(running->Events()->ConnectionCount(), 1u);
    server.Connect(); // already attached: nothing changes
    EXPECT_EQ(running->Events()->ConnectionCount(), 1u);
    server.Disconnect();
    // Revoking the running object balances the RegisterActiveObject above.
    RevokeActiveObject(cookie, nullptr);

    // An object without the event interface cannot be attached.
    ComPtr<Sink> noEvents = MakeComObject<Sink>(false);
    // Sink offers no event connection point, so attaching it throws.
    EXPECT_THROW(server.ConnectTo(noEvents->GetUnknown()), EOleSysError);

    server.SetConnectKind(ckAttachToInterface);
    // After Disconnect there is no interface to attach to, and ckAttachToInterface throws
    // EOleError.
    EXPECT_THROW(server.Connect(), EOleError);
    CoUninitialize();
}

} // namespace
