#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace mailhost {

// Drives the modal windows of the process (an add-in's options dialog, its
// About box, a message box) for `mailhost run`, where no one sits at the
// screen. A script queues window steps before the step that opens the
// window ("window press BOK", then "click Options"); each runs, in order,
// once a modal window is open, on the newest one and from that window's
// own event loop, so a step may open another window that the next steps
// then drive. Controls are found by their object name (the name the forms
// give them).
//
// Unattended (no display: Qt's offscreen platform), a modal window that
// opens when no step is left for it is an error, and so is a step that
// fails (no such control, a control of another kind, a disabled one): the
// driver reports the error and closes every modal window, so that nothing
// waits for an answer that never comes. With a display, a window without
// steps is left to the person at the screen.
//
// Errors go to the error handler as they happen (the run collects them,
// watch prints them). Output of read steps goes to out. Main thread only,
// with a QApplication.
class WindowDriver : public QObject {
public:
    using ErrorHandler = std::function<void(const std::string& error)>;

    // closeTimeout: how long a window may refuse to close before the
    // program gives up on it and ends.
    WindowDriver(std::ostream* out, ErrorHandler onError, std::chrono::seconds closeTimeout);
    ~WindowDriver() override;

    // Whether the words ("press", "BOK") form a window step; false with
    // *error naming the problem when they do not.
    [[nodiscard]] static bool validate(const std::vector<std::string>& words, std::string* error);
    // Queues a validated step; text is how errors name it.
    void queue(std::vector<std::string> words, const std::string& text);
    std::size_t pending() const { return m_steps.size(); }
    // The steps still queued, as queue() named them.
    std::vector<std::string> pendingSteps() const;
    // Drops the steps still queued.
    void clear() { m_steps.clear(); }

    bool unattended() const { return m_unattended; }

    static std::string stepsUsage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Step {
        std::vector<std::string> words;
        std::string text;
    };

    void schedule();
    void serve();
    [[nodiscard]] bool runStep(QWidget* window, const Step& step, std::string* error);
    void fail(const std::string& error);
    void closeNext();

    std::ostream* m_out;
    ErrorHandler m_onError;
    std::chrono::seconds m_closeTimeout;
    bool m_unattended = true;
    std::deque<Step> m_steps;
    bool m_scheduled = false;
    bool m_closing = false;
    QPointer<QWidget> m_closingWindow;
    std::chrono::steady_clock::time_point m_closingSince;
};

} // namespace mailhost
