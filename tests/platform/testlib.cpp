// Loaded by the library loader tests.
static int g_calls = 0;

extern "C" __attribute__((visibility("default"))) int zt_twice(int v) {
  ++g_calls;
  return 2 * v;
}

extern "C" __attribute__((visibility("default"))) int zt_calls() { return g_calls; }
