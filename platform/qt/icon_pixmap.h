// The program's icons as pixmaps.
#pragma once

#include <QPixmap>

#include "res/resources.h"

namespace korvane::platform::qt {

QPixmap IconPixmap(const res::IconImage& icon);

}  // namespace korvane::platform::qt
