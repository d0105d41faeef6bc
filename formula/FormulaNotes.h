#pragma once
// Notes on formulas that run but are read in a way people do not expect: a number with
// letters after it, a function followed by a power, a stray letter or character, F with a
// bracket after it, a fractional power of a negative base. A note never refuses a run; it
// quotes the piece, says how it is read and how to write what was probably meant.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tsurf {

enum class TNoteKind : std::uint8_t {
  NumberWithLetters,
  FunctionThenPower,
  FractionalPowerOfNegative,
  LetterE,
  StrayLetter,
  StrayCharacter,
  UnwrittenVariable,
  FactorialTakesIn,
};
inline constexpr int NoteKindCount = 8;

// The letters of the holder that nothing writes, so that they read 0 in every formula. (C
// is the parameter c.)
inline constexpr std::string_view UnwrittenLetters = "TJRSN";

struct TFormulaNote {
  TNoteKind Kind = TNoteKind::StrayLetter;
  std::size_t Position = 1;  // the first character quoted, counted from 1
  std::size_t Length = 1;    // the characters quoted
  std::string ReadAs;        // how the piece is read, where the kind's text says it
  std::string Write;         // what to write instead, where the kind's text says it
  friend bool operator==(const TFormulaNote&, const TFormulaNote&) = default;
};

// The note's text with the placeholders {text}, {position}, {read} and {write}.
const char* NoteTemplate(TNoteKind kind);

// The notes that the text of a well-formed formula (Windows-1250 bytes) calls for, in the
// order of their positions. The fractional powers need the box: see FractionalPowerNote.
std::vector<TFormulaNote> FindFormulaNotes(std::string_view formula);

// The note on the power whose "^" is at caretPosition (from 1) of formula, for a base
// that is negative somewhere in the box.
TFormulaNote FractionalPowerNote(std::string_view formula, std::size_t caretPosition);

// The note as the user reads it; the quote is taken from shownFormula as in SyntaxMessage.
std::string NoteMessage(const TFormulaNote& note, std::string_view shownFormula);

}  // namespace tsurf
