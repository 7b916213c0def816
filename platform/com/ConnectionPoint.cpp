/*
 * Implements connection points. A ConnectionPoint keeps its advised sinks as IDispatch references
 * with cookies under its own mutex, and ConnectionPointList owns one point per event interface for
 * its container object. The enumerators for connections and for points work on snapshot vectors
 * that hold a reference on every item, so a listing stays valid while sinks come and go. Fire
 * copies the sink list under the lock and then invokes each sink without holding it. ComAdvise and
 * ComUnadvise are the client side: they reach the point through the source's container interface
 * and forward to Advise or Unadvise.
 */
#include "com/ConnectionPoint.h"

#include <algorithm>

namespace {

// What an enumerator holds of one connection: a counted sink and its cookie.
struct HeldConnection {
    ComPtr<IUnknown> sink;
    DWORD cookie;
};

// Each item is handed out with a reference the caller releases.
void HandOut(const HeldConnection& from, CONNECTDATA* to) {
    // pUnk gets its own reference for the caller to release; stored sinks are never null because
    // Advise refuses a null dispatch.
    to->pUnk = from.sink.Get();
    to->pUnk->AddRef();
    to->dwCookie = from.cookie;
}

void HandOut(const ComPtr<IConnectionPoint>& from, IConnectionPoint** to) {
    // CopyTo adds the reference the caller will release.
    from.CopyTo(to);
}

// IEnumConnections and IEnumConnectionPoints over a snapshot that holds a
// reference on every item, so an item stays valid while it is listed.
template <class Interface, class Out, class Held>
class Enumerator final : public ComObject<Interface> {
public:
    explicit Enumerator(std::vector<Held> items) : m_items(std::move(items)) {}

    HRESULT Next(ULONG count, Out* items, ULONG* fetched) override {
        // fetched may be omitted only when exactly one item is asked for.
        if (items == nullptr || (count != 1 && fetched == nullptr)) {
            return E_POINTER;
        }
        ULONG n = 0;
        // Example: with 3 items at position 2, Next(2) hands out one item, sets *fetched to 1 and
        // answers S_FALSE; a count of 0 answers S_OK and hands out nothing.
        while (n < count && m_pos < m_items.size()) {
            HandOut(m_items[m_pos++], &items[n]);
            ++n;
        }
        if (fetched != nullptr) {
            *fetched = n;
        }
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // Clamped at the end: with 3 items at position 1, Skip(1) gives position 2 and S_OK, while
        // Skip(2) or Skip(5) gives position 3 and S_FALSE.
        m_pos = std::min(m_items.size(), m_pos + count);
        return m_pos < m_items.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** copy) override {
        if (copy == nullptr) {
            return E_POINTER;
        }
        // The copy gets its own vector, with one reference added per item, and the same position;
        // its count starts at 0, and the AddRef below is the caller's one reference.
        auto* clone = new Enumerator(m_items);
        clone->m_pos = m_pos;
        *copy = clone;
        clone->AddRef();
        return S_OK;
    }

private:
    std::vector<Held> m_items;
    // Index of the next item to hand out, from 0 up to m_items.size().
    std::size_t m_pos = 0;
};

using ConnectionEnumerator = Enumerator<IEnumConnections, CONNECTDATA, HeldConnection>;
using PointEnumerator =
    Enumerator<IEnumConnectionPoints, IConnectionPoint*, ComPtr<IConnectionPoint>>;

} // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid)
    : m_eventIid(eventIid), m_container(container) {}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (iid == nullptr) {
        return E_POINTER;
    }
    *iid = m_eventIid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (container == nullptr) {
        return E_POINTER;
    }
    // Locked because DetachContainer may clear m_container from another thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    *container = m_container;
    // Once the list has gone, *container is null and the call answers E_UNEXPECTED.
    if (m_container == nullptr) {
        return E_UNEXPECTED;
    }
    m_container->AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie == nullptr) {
        return E_POINTER;
    }
    *cookie = 0;
    if (sink == nullptr) {
        return E_POINTER;
    }
    // The event interface is a dispatch interface: what the sink hands out
    // for its id is called through IDispatch.
    ComPtr<IDispatch> dispatch;
    // The sink is stored as what it answers for the event id, not as its IUnknown; an S_OK with a
    // null pointer is refused too.
    if (FAILED(sink->QueryInterface(m_eventIid, dispatch.ReleaseAndGetVoidAddressOf())) ||
        !dispatch) {
        return CONNECT_E_CANNOTCONNECT;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const DWORD id = m_nextCookie++;
    m_connections.push_back(Connection{id, std::move(dispatch)});
    *cookie = id;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    ComPtr<IDispatch> removed; // released after the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = std::find_if(m_connections.begin(), m_connections.end(),
                              [cookie](const Connection& c) { return c.cookie == cookie; });
    if (found == m_connections.end()) {
        return CONNECT_E_NOCONNECTION;
    }
    // removed is declared before lock, so lock is destroyed first and the last release, which may
    // destroy the sink, happens unlocked.
    removed = std::move(found->sink);
    m_connections.erase(found);
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (connections == nullptr) {
        return E_POINTER;
    }
    // The references are taken under the lock, before an Unadvise on
    // another thread can let a sink go.
    std::vector<HeldConnection> items;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Connection& c : m_connections) {
            // A fresh IUnknown-typed reference to each dispatch pointer, paired with its cookie.
            items.push_back(HeldConnection{ComPtr<IUnknown>(c.sink.Get()), c.cookie});
        }
    }
    // The enumerator starts with count 0; the AddRef below is the caller's reference.
    auto* enumerator = new ConnectionEnumerator(std::move(items));
    enumerator->AddRef();
    *connections = enumerator;
    return S_OK;
}

std::size_t ConnectionPoint::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.size();
}

std::vector<ComPtr<IDispatch>> ConnectionPoint::Sinks() const {
    std::vector<ComPtr<IDispatch>> sinks;
    // Copying adds a reference per sink while locked; the vector is returned after the lock is
    // released.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Connection& c : m_connections) {
        sinks.push_back(c.sink);
    }
    return sinks;
}

HRESULT ConnectionPoint::Fire(DISPID dispid, const std::vector<VARIANT>& args) {
    HRESULT result = S_OK;
    // Iterates a snapshot, so a sink may call Unadvise, which takes m_mutex, during its own call
    // without deadlock; a sink advised during firing is not called this time.
    for (const ComPtr<IDispatch>& sink : Sinks()) {
        // COM order: the last argument first.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params;
        params.rgvarg = reversed.empty() ? nullptr : reversed.data();
        params.cArgs = static_cast<UINT>(reversed.size());
        EXCEPINFO excepInfo;
        UINT argErr = 0;
        HRESULT hr = E_FAIL;
        try {
            hr = sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                              nullptr, &excepInfo, &argErr);
        } catch (...) {
            // A sink must not throw across Invoke; one that does is a failed call.
            hr = E_UNEXPECTED;
        }
        // Keeps only the first failure: sinks answering S_OK, E_FAIL, then E_UNEXPECTED give
        // E_FAIL.
        if (FAILED(hr) && SUCCEEDED(result)) {
            result = hr;
        }
    }
    return result;
}

void ConnectionPoint::DetachContainer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Points can outlive the list through outside references, so the uncounted pointer is cleared
    // and GetConnectionPointContainer stops handing out the container.
    m_container = nullptr;
}

ConnectionPointList::~ConnectionPointList() {
    // Only detaches here; the points are released when m_points is destroyed after this body, and
    // live on while others hold references.
    for (const ComPtr<ConnectionPoint>& point : m_points) {
        point->DetachContainer();
    }
}

ConnectionPoint* ConnectionPointList::Add(REFIID eventIid) {
    // The list's ComPtr holds the new point's reference, so the raw pointer returned stays valid
    // while the list keeps it.
    m_points.push_back(MakeComObject<ConnectionPoint>(m_owner, eventIid));
    return m_points.back().Get();
}

ConnectionPoint* ConnectionPointList::Find(REFIID eventIid) const {
    for (const ComPtr<ConnectionPoint>& point : m_points) {
        // Linear search; if two points share an event id, the first one added is found.
        if (point->EventIid() == eventIid) {
            return point.Get();
        }
    }
    return nullptr;
}

HRESULT ConnectionPointList::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (point == nullptr) {
        return E_POINTER;
    }
    *point = nullptr;
    ConnectionPoint* found = Find(iid);
    if (found == nullptr) {
        return CONNECT_E_NOCONNECTION;
    }
    *point = found;
    // The caller gets its own reference and releases it.
    found->AddRef();
    return S_OK;
}

HRESULT ConnectionPointList::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points == nullptr) {
        return E_POINTER;
    }
    std::vector<ComPtr<IConnectionPoint>> items;
    for (const ComPtr<ConnectionPoint>& point : m_points) {
        // One IConnectionPoint reference is added per point, so the enumerator keeps the points
        // alive even after the list is gone.
        items.emplace_back(point.Get());
    }
    auto* enumerator = new PointEnumerator(std::move(items));
    enumerator->AddRef();
    *points = enumerator;
    return S_OK;
}

namespace {

// The source's connection point for eventIid.
HRESULT FindPoint(IUnknown* source, REFIID eventIid, ComPtr<IConnectionPoint>& point) {
    ComPtr<IConnectionPointContainer> container;
    // When source is no container, the query's failure code goes back to the caller unchanged.
    HRESULT hr = QueryInterfaceAs(source, container.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        return hr;
    }
    return container->FindConnectionPoint(eventIid, point.ReleaseAndGetAddressOf());
}

} // namespace

HRESULT ComAdvise(IUnknown* source, REFIID eventIid, IUnknown* sink, DWORD* cookie) {
    if (source == nullptr || sink == nullptr || cookie == nullptr) {
        return E_POINTER;
    }
    *cookie = 0;
    ComPtr<IConnectionPoint> point;
    const HRESULT hr = FindPoint(source, eventIid, point);
    if (FAILED(hr)) {
        return hr;
    }
    return point->Advise(sink, cookie);
}

HRESULT ComUnadvise(IUnknown* source, REFIID eventIid, DWORD cookie) {
    if (source == nullptr) {
        return E_POINTER;
    }
    // A reference of its own for the duration of Unadvise, released on return.
    ComPtr<IConnectionPoint> point;
    const HRESULT hr = FindPoint(source, eventIid, point);
    if (FAILED(hr)) {
        return hr;
    }
    return point->Unadvise(cookie);
}
