/*
 * Prints one line to standard output and exits with status 1.
 */
#include <cstdio>
int main() {
  std::puts("tsurf-render: not yet");
  return 1;
}
