// Text between the platform interface (UTF-8) and Qt.
#pragma once

#include <QString>
#include <string>

namespace korvane::platform::qt {

inline QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace korvane::platform::qt
