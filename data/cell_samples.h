// How a grid stores its cells: the file's own sample type (8 or 16 bits, or float), and a
// pointer to cells of any of them that reads each as the float height it means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace korvane::data {

// The sample type of a grid's cells. A narrow type holds whole numbers, each the height it is;
// float holds every other height.
enum class SampleType : std::uint8_t { kFloat32, kUint8, kInt16, kUint16 };

constexpr std::size_t SampleBytes(SampleType type) {
  switch (type) {
    case SampleType::kUint8:
      return 1;
    case SampleType::kInt16:
    case SampleType::kUint16:
      return 2;
    case SampleType::kFloat32:
      break;
  }
  return 4;
}

// The name a person reads: "float32", "uint8", "int16", "uint16".
const char* SampleName(SampleType type);

template <typename T>
constexpr SampleType SampleTypeOf() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return SampleType::kUint8;
  else if constexpr (std::is_same_v<T, std::int16_t>) return SampleType::kInt16;
  else if constexpr (std::is_same_v<T, std::uint16_t>) return SampleType::kUint16;
  else {
    static_assert(std::is_same_v<T, float>, "a sample is float, uint8, int16 or uint16");
    return SampleType::kFloat32;
  }
}

// A narrow cell value that stands for no data (the band's no-data value, where it is one the
// type holds); kNoNoDataCell where none does. No narrow sample equals kNoNoDataCell.
inline constexpr std::int32_t kNoNoDataCell = std::numeric_limits<std::int32_t>::min();

// The height a sample means: itself as a float, or NaN for a narrow sample equal to noData.
template <typename T>
inline float HeightOf(T sample, std::int32_t noData) {
  if constexpr (std::is_same_v<T, float>) {
    return sample;
  } else {
    return static_cast<std::int32_t>(sample) == noData ? std::numeric_limits<float>::quiet_NaN()
                                                       : static_cast<float>(sample);
  }
}

// Where cells of one sample type lie, read as heights. A plain float pointer converts to one.
class CellPointer {
 public:
  CellPointer() = default;
  CellPointer(std::nullptr_t) {}                   // NOLINT(google-explicit-constructor)
  CellPointer(const float* cells) : at_(cells) {}  // NOLINT(google-explicit-constructor)
  CellPointer(const void* at, SampleType type, std::int32_t noData = kNoNoDataCell)
      : at_(at), type_(type), noData_(noData) {}

  SampleType type() const { return type_; }
  std::int32_t noDataCell() const { return noData_; }
  const void* address() const { return at_; }
  // The cells as T; only for T of type().
  template <typename T>
  const T* As() const {
    return static_cast<const T*>(at_);
  }

  CellPointer operator+(std::ptrdiff_t n) const {
    return {static_cast<const char*>(at_) + n * static_cast<std::ptrdiff_t>(SampleBytes(type_)),
            type_, noData_};
  }
  // The height of cell i.
  float operator[](std::ptrdiff_t i) const {
    switch (type_) {
      case SampleType::kUint8:
        return HeightOf(As<std::uint8_t>()[i], noData_);
      case SampleType::kInt16:
        return HeightOf(As<std::int16_t>()[i], noData_);
      case SampleType::kUint16:
        return HeightOf(As<std::uint16_t>()[i], noData_);
      case SampleType::kFloat32:
        break;
    }
    return As<float>()[i];
  }
  // The heights of cells 0 .. n - 1 into out.
  void ToFloats(std::size_t n, float* out) const;

  friend bool operator==(const CellPointer& p, std::nullptr_t) { return p.at_ == nullptr; }

 private:
  const void* at_ = nullptr;
  SampleType type_ = SampleType::kFloat32;
  std::int32_t noData_ = kNoNoDataCell;
};

// f(cells as const T*) for the T of the pointer's type; what f returns.
template <typename F>
decltype(auto) WithSamples(const CellPointer& p, F&& f) {
  switch (p.type()) {
    case SampleType::kUint8:
      return f(p.As<std::uint8_t>());
    case SampleType::kInt16:
      return f(p.As<std::int16_t>());
    case SampleType::kUint16:
      return f(p.As<std::uint16_t>());
    case SampleType::kFloat32:
      break;
  }
  return f(p.As<float>());
}

}  // namespace korvane::data
