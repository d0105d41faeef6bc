#pragma once
// The formula language on one page, as the desktop program's Help shows it.

namespace tsurf {

// Plain text, lines separated by '\n', paragraphs by an empty line.
extern const char* const FormulaLanguagePage;

}  // namespace tsurf
