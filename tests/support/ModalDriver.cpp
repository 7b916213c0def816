/*
 * Drives modal windows from repeated single-shot timers. State holds the step queue; each poll
 * runs the front step once a visible modal window is active. The driver's alive flag, shared with
 * every pending timer, keeps timers that fire after destruction from touching freed State.
 */
#include "support/ModalDriver.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace testsupport {

struct ModalDriver::State {
    std::deque<Step> steps;
    std::chrono::milliseconds timeout{0};
    std::chrono::steady_clock::time_point waitingSince;
    // Cleared when the driver goes; pending timers see it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    void schedule() {
        // A fresh timer for each try, so that tries go on inside the nested
        // event loops of the windows the steps open.
        std::shared_ptr<bool> token = alive;
        QTimer::singleShot(10, [this, token] {
            if (*token)
                poll();
        });
    }

    void poll() {
        if (steps.empty())
            return;
        QWidget* window = QApplication::activeModalWidget();
        if (window && window->isVisible()) {
            Step step = std::move(steps.front());
            steps.pop_front();
            waitingSince = std::chrono::steady_clock::now();
            // The next try is scheduled before the step runs, because the step may open a nested
            // modal loop that would otherwise block later steps.
            schedule();
            step(window);
            return;
        }
        // waitingSince is reset by each step that runs, so the time-out applies to each step
        // separately.
        if (std::chrono::steady_clock::now() - waitingSince > timeout) {
            ADD_FAILURE() << "a modal window step waited longer than " << timeout.count() << " ms";
            steps.clear();
            return;
        }
        schedule();
    }
};

ModalDriver::ModalDriver(std::chrono::milliseconds timeout) : m_state(new State) {
    m_state->timeout = timeout;
}

ModalDriver::~ModalDriver() {
    *m_state->alive = false;
    delete m_state;
}

ModalDriver& ModalDriver::then(Step step) {
    const bool idle = m_state->steps.empty();
    m_state->steps.push_back(std::move(step));
    // Only an idle driver starts a timer chain; otherwise a chain is already running and a second
    // one would poll twice.
    if (idle) {
        m_state->waitingSince = std::chrono::steady_clock::now();
        m_state->schedule();
    }
    return *this;
}

bool ModalDriver::finished() const {
    return m_state->steps.empty();
}

QWidget* findNamed(QWidget* window, const std::string& name) {
    if (!window)
        return nullptr;
    const QString wanted = QString::fromStdString(name);
    if (window->objectName() == wanted)
        return window;
    return window->findChild<QWidget*>(wanted);
}

} // namespace testsupport
