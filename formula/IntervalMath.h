#pragma once
// The interval arithmetic of the box evaluation: each operation of the compiled program over
// ranges of operands, enclosing every double the point engine stores for operands in those
// ranges, with the domain messages and faults it may meet noted as flags.

#include <cstdint>
#include <vector>

#include "formula/IntervalFormula.h"  // TInterval, TBoxFlag
#include "formula/Program.h"

namespace tsurf::detail {

// Encloses one operation for operands a and b (b unused by the unary ones) of the points
// still running. Adds MayRefuse and MayFault to flags where some operand values may end in
// a domain message or a fault. Returns false when no operand values give a result: every
// point still running stops here.
bool EncloseInstruction(const TInstruction& instruction, TInterval a, TInterval b, TInterval& out,
                        std::uint8_t& flags);

// Encloses the operations from first up to the End marker, in order, over ranges (one per
// slot, the leaves filled). Adds every operation's flags to flags and, unless stepFlags is
// null, appends each one's own flags to it. Returns false at the first operation that gives
// no result for any operand values: no point of the box gets past it.
bool EncloseSteps(const TInstruction* first, TInterval* ranges, std::uint8_t& flags,
                  std::vector<std::uint8_t>* stepFlags);

// The outward widening of the library functions' bounds: 2^-40 of the value and one more
// step to the next double, so that a bound of 0 or a subnormal moves too.
double WidenDown(double value);
double WidenUp(double value);

}  // namespace tsurf::detail
