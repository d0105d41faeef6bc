/*
 * Names floating point faults and throws them: what() gives each kind's text with a full stop,
 * FaultText the same wording without one, and RaiseFault throws a TFloatFault of the kind.
 */
#include "formula/Numeric.h"

namespace tsurf {

const char* TFloatFault::what() const noexcept {
  switch (kind_) {
    case TFaultKind::DivisionByZero: return "Floating point division by zero.";
    case TFaultKind::InvalidOperation: return "Invalid floating point operation.";
    case TFaultKind::Overflow: return "Floating point overflow.";
  }
  // A kind outside the three cases gets the general text.
  return "Floating point error.";
}

const char* FaultText(TFaultKind kind) noexcept {
  switch (kind) {
    case TFaultKind::DivisionByZero: return "Floating point division by zero";
    case TFaultKind::InvalidOperation: return "Invalid floating point operation";
    case TFaultKind::Overflow: return "Floating point overflow";
  }
  return "Floating point error";
}

void RaiseFault(TFaultKind kind) { throw TFloatFault(kind); }

}  // namespace tsurf
