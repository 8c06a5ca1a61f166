// The Brevanto program. The editor's window and commands are not built yet; for now the
// program reports what it is and exits, so the run command has something to run.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::puts("brevanto 0.1.0");
    return 0;
  }
  std::puts("Brevanto 0.1.0 — layered raster image editor.");
  std::puts("The editing window is not built yet: this build provides the core libraries");
  std::puts("(JSON, geometry, colour, tiled surfaces, the document model, the undo history,");
  std::puts("vector shapes and the CPU compositor) and their tests (scripts/test).");
  return 0;
}
