#include "vcl/Timer.h"

#include <QTimer>
#include <QtGlobal>

#include <exception>

VCL_IMPLEMENT_CLASS(TTimer)

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), m_timer(std::make_unique<QTimer>()) {
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Tick(); });
    Update();
}

TTimer::~TTimer() {
    m_timer->disconnect();
    m_timer->stop();
    if (m_deletedFlag) {
        // Deleted by its own handler: the QTimer is still emitting.
        *m_deletedFlag = true;
        m_timer.release()->deleteLater();
    }
}

void TTimer::SetEnabled(bool value) {
    if (value == m_enabled)
        return;
    m_enabled = value;
    Update();
}

void TTimer::SetInterval(unsigned value) {
    if (value == m_interval)
        return;
    m_interval = value;
    Update();
}

void TTimer::Update() {
    if (m_enabled && m_interval > 0)
        m_timer->start(static_cast<int>(m_interval));
    else
        m_timer->stop();
}

void TTimer::Tick() {
    if (!OnTimer || m_deletedFlag)
        return; // no handler, or a handler that is still running
    bool deleted = false;
    m_deletedFlag = &deleted;
    // An error of the handler cannot travel through the event loop; like
    // the platform's application object, report it and go on.
    // A copy, so that a handler that deletes the timer keeps its own state.
    const TNotifyEvent handler = OnTimer;
    try {
        handler(this);
    } catch (const std::exception& e) {
        qWarning("TTimer: OnTimer raised: %s", e.what());
    } catch (...) {
        qWarning("TTimer: OnTimer raised an unknown exception");
    }
    if (!deleted)
        m_deletedFlag = nullptr;
}
