/*
 * Forwards the process's arguments to VelpackMain and returns its exit code.
 */
#include "tools/velpack/Velpack.h"

int main(int argc, char** argv) {
  return VelpackMain(argc, argv);
}
