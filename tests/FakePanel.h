/*
 * Implements TPanelReader over stored texts, so tests can start runs without a real panel. Each
 * setter returns the panel for chaining, and the defaults are the design texts, no axes, no
 * labels, the mesh look and each parameter "1".
 */
#pragma once
// A control panel for tests: the design texts of every field, each replaceable.

#include <array>
#include <map>
#include <string>

#include "run/RunParameters.h"

namespace tsurf::testing {

class TFakePanel : public TPanelReader {
 public:
  // Filling every field here keeps FieldText's map lookup from throwing for any field below
  // PanelFieldCount.
  TFakePanel() {
    for (int field = 0; field < PanelFieldCount; ++field) {
      texts_[static_cast<TPanelField>(field)] = DesignFieldText(static_cast<TPanelField>(field));
    }
  }

  TFakePanel& Set(TPanelField field, std::string text) {
    texts_[field] = std::move(text);
    return *this;
  }
  TFakePanel& SetShowAxes(bool showAxes) {
    showAxes_ = showAxes;
    return *this;
  }
  TFakePanel& SetLook(TLook look) {
    look_ = look;
    return *this;
  }

  TFakePanel& SetAxisLabels(bool labels) {
    axisLabels_ = labels;
    return *this;
  }

  // at() throws std::out_of_range for an index outside 0..ParameterCount-1 rather than writing
  // past the array.
  TFakePanel& SetParameter(int index, std::string text) {
    parameters_.at(static_cast<std::size_t>(index)) = std::move(text);
    return *this;
  }

  std::string FieldText(TPanelField field) const override { return texts_.at(field); }
  std::string ParameterText(int index) const override {
    return parameters_.at(static_cast<std::size_t>(index));
  }
  bool ShowAxes() const override { return showAxes_; }
  bool AxisLabels() const override { return axisLabels_; }
  TLook Look() const override { return look_; }

 private:
  std::map<TPanelField, std::string> texts_;
  bool showAxes_ = false;
  bool axisLabels_ = false;
  TLook look_ = TLook::Mesh;
  std::array<std::string, ParameterCount> parameters_{"1", "1", "1", "1"};
};

}  // namespace tsurf::testing
