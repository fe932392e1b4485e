// A shared library that is no sectioning module: it has no entry points.
extern "C" __attribute__((visibility("default"))) int unrelated_entry(void) { return 1; }
