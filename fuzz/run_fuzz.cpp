// A whole small run through the core from arbitrary field texts: no crash, hang or
// sanitizer report, and an outcome that says why it ended.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formula/FormulaMath.h"  // SetPowerWorkAllowance
#include "render/Graph3d.h"
#include "run/NumberText.h"
#include "run/RunParameters.h"
#include "run/SurfaceRun.h"

namespace {

using namespace tsurf;

// Lines of the input replace the design texts of the fields in their order.
class TFuzzPanel : public TPanelReader {
 public:
  explicit TFuzzPanel(const std::string& input) {
    for (int field = 0; field < PanelFieldCount; ++field) {
      texts_[static_cast<std::size_t>(field)] = DesignFieldText(static_cast<TPanelField>(field));
    }
    std::size_t start = 0;
    for (int field = 0; field < PanelFieldCount && start <= input.size(); ++field) {
      const auto end = input.find('\n', start);
      texts_[static_cast<std::size_t>(field)] =
          input.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    showAxes_ = !input.empty() && (input.back() & 1);
  }
  std::string FieldText(TPanelField field) const override {
    return texts_[static_cast<std::size_t>(field)];
  }
  bool ShowAxes() const override { return showAxes_; }

 private:
  std::array<std::string, PanelFieldCount> texts_;
  bool showAxes_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFuzzPanel panel(std::string(reinterpret_cast<const char*>(data), size));
  // Small grids keep each run short.
  const TIntegerReading nodes =
      TextToInteger(TrimBlanks(panel.FieldText(TPanelField::NodalPoints)));
  if (nodes.Value > 12) return 0;
  TDraw3D draw;
  draw.SurfaceColor = DefaultSurfaceColor;
  draw.InitImage(120, 120);
  draw.InitMemoryImage(120, 120);
  // One run object for all inputs, as in the desktop program: its grid is allocated once,
  // and a run that changes only the view takes the reuse path.
  static TSurfaceRun run;
  // The powers of all nodes together get the work of a few: a formula of expensive powers
  // at every node would otherwise take minutes, and the fuzzer would report a time-out.
  detail::SetPowerWorkAllowance(16 * PowerWorkLimit);
  const TRunOutcome outcome = run.Plocha(panel, draw);
  if ((outcome.End == TRunEnd::Finished) != outcome.Message.empty()) std::abort();
  // The scratch picture is white between fills.
  for (std::int32_t y = 0; y < draw.MemoryImage.Height(); ++y)
    for (std::size_t b = 0; b < draw.MemoryImage.BytesPerLine(); ++b)
      if (draw.MemoryImage.Row(y)[b] != 255) std::abort();
  return 0;
}
