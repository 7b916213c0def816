#pragma once

#include <QWidget>

#include <string>

namespace testsupport {

// Screenshots of windows, taken only in the runs under a real X server
// (moravelix_add_xvfb_test), which set MORAVELIX_SCREENSHOT_DIR; the tests
// that take them skip themselves otherwise:
//     if (!screenshotsWanted()) GTEST_SKIP() << "screenshots are taken under xvfb";
bool screenshotsWanted();

// Saves the window's picture as <MORAVELIX_SCREENSHOT_DIR>/<name>.png and
// compares it loosely with the reference tests/fixtures/screenshots/<name>.png:
// the same size, not blank, and nearly the same pixels (fonts may render a
// little differently); a missing reference fails the test. The texts of the
// window must fit their controls (expectTextsFit).
void checkScreenshot(QWidget* window, const std::string& name);

// Fails for every visible control of the window whose text is cut off:
// labels, buttons, check boxes and radio buttons (wrapped or not), group
// box titles and tabs.
void expectTextsFit(QWidget* window);

} // namespace testsupport
