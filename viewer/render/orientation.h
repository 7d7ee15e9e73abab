// Text orientation of a run. The page model keeps the inline and baseline
// directions in units of 2 degrees, measured clockwise on the page (the b
// axis points down): (0,45) is normal text, (135,0) reads upward (the text
// turned 90 degrees), (90,135) upside down, (45,90) downward.
#pragma once

#include "viewer/docbuilder/page_model.h"

namespace scsrender {

// Clockwise angle of the run's inline direction, 0 to 358 degrees. The
// baseline direction only decides where the next line goes, which the
// positions of the runs already say, so it does not change how a run is
// drawn.
inline int RunAngleDegrees(const rdx::TextRun& run) {
  int angle = static_cast<int>((static_cast<int64_t>(run.orientI) * 2) % 360);
  return angle < 0 ? angle + 360 : angle;
}

}  // namespace scsrender
