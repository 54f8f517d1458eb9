// Control ids of the main dialog.
#pragma once

namespace korvane::res {

// Gives the dialog templates and the code that looks up controls or posts commands one set of
// numbers. kIdOk serves the about dialog as well. The application tests write 1000, 1002, 1028 and
// 1029 as bare literals, so renumbering must reach them too.
enum ControlId : int {
  kIdOk = 1,
  kEditFileName = 1000,
  kCheckAutoRefresh = 1001,
  kButtonDisplay = 1002,
  kCheckAutoRotate = 1003,
  kRadioElevationView = 1004,
  kRadioPlanView = 1005,
  kRadioSideView = 1006,
  kRadioIsometric = 1007,
  kScrollAzimuth = 1008,
  kScrollElevation = 1009,
  kButtonZoomReset = 1010,
  kCheckWater = 1011,
  kCheckGradient = 1012,
  kScrollEmphasis = 1013,
  kButtonEmphasisReset = 1014,
  kScrollZoom = 1015,
  kButtonRotateLeft = 1016,
  kButtonRotateRight = 1017,
  kButtonTiltDown = 1018,
  kButtonTiltUp = 1019,
  kButtonZoomIn = 1020,
  kButtonZoomOut = 1021,
  kButtonEmphasisUp = 1022,
  kButtonEmphasisDown = 1023,
  kCheckHiddenLines = 1024,
  kButtonSelectFile = 1025,
  kEditAzimuth = 1026,
  kEditRedrawTiming = 1027,
  kEditMeshX = 1028,
  kEditMeshY = 1029,
};

}  // namespace korvane::res
