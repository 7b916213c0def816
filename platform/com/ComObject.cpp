/*
 * Keeps the process-wide count of live ComObject instances, changed by each constructor and
 * destructor, and compares two interface pointers by the IUnknown each one answers.
 */
#include "com/ComObject.h"

namespace {
std::atomic<long> g_alive{0};
} // namespace

long ComObjectsAlive() {
    return g_alive.load();
}

void com_detail::ObjectCreated() {
    g_alive.fetch_add(1, std::memory_order_relaxed);
}
void com_detail::ObjectDestroyed() {
    g_alive.fetch_sub(1, std::memory_order_relaxed);
}

bool IsSameComObject(IUnknown* a, IUnknown* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    ComPtr<IUnknown> ua = ComPtr<IUnknown>::QueryFrom(a);
    ComPtr<IUnknown> ub = ComPtr<IUnknown>::QueryFrom(b);
    return ua && ua == ub;
}
