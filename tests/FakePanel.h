#pragma once
// A control panel for tests: the design texts of every field, each replaceable.

#include <map>
#include <string>

#include "app/RunParameters.h"

namespace tsurf::testing {

class TFakePanel : public TPanelReader {
 public:
  TFakePanel() {
    texts_ = {{TPanelField::Formula, "x^2+y^2-1"}, {TPanelField::WindowX1, "-4"},
              {TPanelField::WindowX2, "4"},        {TPanelField::WindowY1, "-4"},
              {TPanelField::WindowY2, "4.00"},     {TPanelField::DefX1, "-3"},
              {TPanelField::DefX2, "3"},           {TPanelField::DefY1, "-3"},
              {TPanelField::DefY2, "3"},           {TPanelField::DefZ1, "-3"},
              {TPanelField::DefZ2, "3"},           {TPanelField::NodalPoints, "25"},
              {TPanelField::Transparency, "50"},   {TPanelField::ViewAlfa, "30"},
              {TPanelField::ViewBeta, "30"},       {TPanelField::AlfaLight, "30"},
              {TPanelField::BetaLight, "30"},      {TPanelField::CenterDist, "15"}};
  }

  TFakePanel& Set(TPanelField field, std::string text) {
    texts_[field] = std::move(text);
    return *this;
  }
  TFakePanel& SetShowAxes(bool showAxes) {
    showAxes_ = showAxes;
    return *this;
  }

  std::string FieldText(TPanelField field) const override { return texts_.at(field); }
  bool ShowAxes() const override { return showAxes_; }

 private:
  std::map<TPanelField, std::string> texts_;
  bool showAxes_ = false;
};

}  // namespace tsurf::testing
