#pragma once

// Debug output: the text goes to stderr as one line (a line break is added
// when the text has none), written in one call so lines of different
// threads do not mix. Thread-safe.

void OutputDebugStringA(const char* text);
