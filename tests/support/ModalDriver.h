#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// Drives a modal window from a test: the steps run, in order, each once a
// modal window is open (the newest one), from the event loop of that
// window. Use it before the call that shows the window:
//
//     ModalDriver driver;
//     driver.then([](QWidget* window) { /* press a button */ });
//     form.ShowModal();
//     EXPECT_TRUE(driver.finished());
//
// A step left waiting longer than the time-out fails the test and is
// dropped with the steps behind it. Steps of windows the test never opens
// therefore do not hang it; a window the steps leave open does, so the
// last step closes it. Main thread only, with a QApplication.
class ModalDriver {
public:
    using Step = std::function<void(QWidget* window)>;

    explicit ModalDriver(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    ModalDriver& then(Step step);
    // Every step has run.
    bool finished() const;

private:
    struct State;
    State* m_state;
};

// The widget of that object name inside the window (nullptr when none).
QWidget* findNamed(QWidget* window, const std::string& name);

} // namespace testsupport
