#pragma once

#include <QString>
#include <functional>

// Progress sink of long operations. `overall` addresses the headline line, else the detail line;
// a null text keeps the line's text, any other text (an empty one too) replaces it; pct 0..100
// sets the bar, -1 makes it busy, any other negative value (operations use -2) leaves it.
using ProgressCallback = std::function<void(bool overall, QString text, int pct)>;
