#pragma once

// Connection points: how an object raises events to sinks that clients
// advise on it.
//
// A source object implements IConnectionPointContainer and keeps a
// ConnectionPointList member, one ConnectionPoint per event interface:
//
//     class Source : public ComObject<ISource, IConnectionPointContainer> {
//         ConnectionPointList m_points{this};      // owner's IConnectionPointContainer
//         ConnectionPoint* m_events = m_points.Add(DIID_SourceEvents);
//         HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** cp) override {
//             return m_points.FindConnectionPoint(iid, cp); }
//         HRESULT EnumConnectionPoints(IEnumConnectionPoints** e) override {
//             return m_points.EnumConnectionPoints(e); }
//     };
//
// Firing an event calls IDispatch::Invoke on every advised sink, in advise
// order, with the arguments in declared order. Pass a by-reference variant
// (VariantByRef(&cancel)) for an argument the sink may change: the change
// lands in the firing code's variable.
//
// Threads: advise, unadvise and fire may come from any thread; firing works
// on a snapshot of the sinks, so a sink may unadvise itself while called.

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/IDispatch.h"

#include <mutex>
#include <vector>

struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct CONNECTDATA {
    IUnknown* pUnk = nullptr;
    DWORD dwCookie = 0;
};

struct IConnectionPoint : IUnknown {
    COM_INTERFACE(IConnectionPoint, IUnknown, "{B196B286-BAB4-101A-B69C-00AA00341D07}")
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    // The sink must answer QueryInterface for the event interface id
    // (CONNECT_E_CANNOTCONNECT otherwise); *cookie is never 0.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    // CONNECT_E_NOCONNECTION for an unknown cookie.
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;
};

struct IConnectionPointContainer : IUnknown {
    COM_INTERFACE(IConnectionPointContainer, IUnknown, "{B196B284-BAB4-101A-B69C-00AA00341D07}")
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    // CONNECT_E_NOCONNECTION when the object raises no such events.
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

// Enumerators: Next hands out up to count items (each with a reference the
// caller releases) and answers S_FALSE when fewer were left.
struct IEnumConnections : IUnknown {
    COM_INTERFACE(IEnumConnections, IUnknown, "{B196B287-BAB4-101A-B69C-00AA00341D07}")
    virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** copy) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    COM_INTERFACE(IEnumConnectionPoints, IUnknown, "{B196B285-BAB4-101A-B69C-00AA00341D07}")
    virtual HRESULT Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;
};

inline constexpr IID IID_IConnectionPoint = IConnectionPoint::InterfaceIid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::InterfaceIid;

// One event interface of a source object, with its advised sinks. Created
// through ConnectionPointList; lives as long as references to it exist, but
// forgets its container when the list goes away.
class ConnectionPoint final : public ComObject<IConnectionPoint> {
public:
    ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid);

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    const IID& EventIid() const { return m_eventIid; }
    std::size_t ConnectionCount() const;
    // The advised sinks' dispatch interfaces, in advise order.
    std::vector<ComPtr<IDispatch>> Sinks() const;

    // Calls Invoke(dispid, DISPATCH_METHOD) on every sink with args in
    // declared order; a by-reference arg carries the sinks' changes back.
    // Each sink gets its own copy of the by-value args. Returns S_OK, or
    // the first failure a sink answered (the other sinks are still called).
    HRESULT Fire(DISPID dispid, const std::vector<VARIANT>& args = {});

    void DetachContainer();

private:
    struct Connection {
        DWORD cookie;
        ComPtr<IDispatch> sink;
    };

    // constant after construction
    const IID m_eventIid;
    // guarded by m_mutex
    mutable std::mutex m_mutex;
    IConnectionPointContainer* m_container; // not counted: the container owns us
    std::vector<Connection> m_connections;
    DWORD m_nextCookie = 1;
};

// The connection points of one source object. A member of that object;
// its destructor detaches the points from the container.
class ConnectionPointList {
public:
    explicit ConnectionPointList(IConnectionPointContainer* owner) : m_owner(owner) {}
    ~ConnectionPointList();
    ConnectionPointList(const ConnectionPointList&) = delete;
    ConnectionPointList& operator=(const ConnectionPointList&) = delete;

    // The new point (owned by the list).
    ConnectionPoint* Add(REFIID eventIid);
    ConnectionPoint* Find(REFIID eventIid) const;

    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point);
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points);

private:
    IConnectionPointContainer* m_owner;
    std::vector<ComPtr<ConnectionPoint>> m_points;
};

// Client side: advise sink on source's connection point for eventIid.
// S_OK and *cookie, or the failing step's code (E_NOINTERFACE when source
// is no container, CONNECT_E_NOCONNECTION when it lacks that point).
HRESULT ComAdvise(IUnknown* source, REFIID eventIid, IUnknown* sink, DWORD* cookie);
HRESULT ComUnadvise(IUnknown* source, REFIID eventIid, DWORD cookie);
