// Links one layer's every object file with nothing but the layers below it (see CMakeLists.txt).
// Never run.
int main() {
  return 0;
}
