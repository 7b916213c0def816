#pragma once

// A window timer: calls OnTimer every Interval milliseconds while Enabled,
// from the event loop of the thread that created it (in the host, the
// main thread's Qt event loop). Nothing happens while that thread does not
// run its event loop. Defaults as on the platform it stands in for: enabled,
// 1000 ms. A handler may disable or change the timer; it may also delete it. An
// exception leaving the handler is reported as debug output and dropped
// (it cannot travel through the event loop).
//
// Threads: create, use and delete it on one thread that runs a Qt event loop
// (a QCoreApplication or QGuiApplication must exist).

#include "vcl/Component.h"

#include <memory>

class QTimer;

class TTimer : public TComponent {
    VCL_CLASS(TTimer, TComponent)
public:
    // The owner may be nullptr; otherwise it frees the timer.
    explicit TTimer(TComponent* Owner = nullptr);
    ~TTimer() override;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);
    unsigned Interval() const { return m_interval; }
    // 0 stops the timer, as if disabled.
    void SetInterval(unsigned value);

    TNotifyEvent OnTimer;

private:
    void Update();
    void Tick();

    std::unique_ptr<QTimer> m_timer;
    bool m_enabled = true;
    unsigned m_interval = 1000;
    bool* m_deletedFlag = nullptr;
};
