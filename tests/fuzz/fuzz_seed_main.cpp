// The command line of every seed program: one folder to write into.
#include <cstdio>

#include "fuzz/fuzz_seed_main.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  return writeSeeds(argv[1]) ? 0 : 1;
}
