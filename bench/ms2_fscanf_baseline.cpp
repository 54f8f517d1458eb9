// The baseline MS2 read: the plain fscanf loop of the file's formats, one call per run and one
// store per cell, into one block of heights. Prints the same info line as korvane-render --info.
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ms2_fscanf_baseline FILE\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "r");
  if (!f) return 1;
  char kind[256];
  double a = 0, b = 0;
  int nx = 0, ny = 0;
  if (std::fscanf(f, "%255s\n", kind) != 1) return 1;
  if (std::fscanf(f, "%lf,%lf\n", &a, &b) != 2) return 1;
  if (std::fscanf(f, "%d,%d\n", &nx, &ny) != 2 || nx < 0 || ny < 0) return 1;
  std::vector<float> cells(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
  float height = 0;
  for (int y = 0; y < ny; ++y) {
    int x = 0;
    while (x < nx) {
      int count = 0;
      if (std::fscanf(f, "%d,%f\n", &count, &height) < 1) return 1;
      for (int i = 0; i < count && x < nx; ++i, ++x)
        cells[static_cast<std::size_t>(x) * ny + y] = height;
    }
  }
  std::fclose(f);
  float lo = cells.empty() ? 0 : cells[0], hi = lo;
  for (float h : cells) {
    if (h >= hi) hi = h;
    if (h <= lo) lo = h;
  }
  std::printf("nx=%d ny=%d min=%.9g max=%.9g\n", nx, ny, static_cast<double>(lo),
              static_cast<double>(hi));
  return 0;
}
