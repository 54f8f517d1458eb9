// A draw's host whose answers are fixed, for tests that draw without a dialog.
#pragma once

#include <string>
#include <vector>

#include "render/draw_mesh.h"

namespace korvane::render {

// Answers water, gradient and hidden lines as given, lets nothing in at a pump and keeps the
// passes' azimuth texts. answersFixed tells the draw so (it may then draw near to far); without
// it the draw goes as in the viewer.
class FixedHost final : public DrawHost {
 public:
  FixedHost(bool water, bool gradient, bool hidden, bool answersFixed = false)
      : water_(water), gradient_(gradient), hidden_(hidden), answersFixed_(answersFixed) {}
  bool Gradient() override { return gradient_; }
  bool Water() override { return water_; }
  bool HiddenLines() override { return hidden_; }
  void PassStarts(const std::string& text) override { passes.push_back(text); }
  void Pump() override {}
  bool AnswersFixed() const override { return answersFixed_; }

  std::vector<std::string> passes;

 private:
  bool water_, gradient_, hidden_, answersFixed_;
};

}  // namespace korvane::render
