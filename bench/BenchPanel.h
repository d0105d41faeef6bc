#pragma once
// A panel for the benchmarks: the design values, but the workload's formula, N and
// horizontal viewing angle.

#include <string>

#include "run/RunParameters.h"

namespace tsurf::bench {

class TBenchPanel : public TPanelReader {
 public:
  TBenchPanel(std::string formula, int nodes)
      : formula_(std::move(formula)), nodes_(std::to_string(nodes)) {}
  std::string FieldText(TPanelField field) const override {
    if (field == TPanelField::Formula) return formula_;
    if (field == TPanelField::NodalPoints) return nodes_;
    if (field == TPanelField::ViewAlfa) return ViewAlfa;
    return DesignFieldText(field);
  }
  bool ShowAxes() const override { return true; }

  std::string ViewAlfa = "30";  // a view-only run steps it

 private:
  std::string formula_;
  std::string nodes_;
};

}  // namespace tsurf::bench
