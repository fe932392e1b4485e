# Timeouts of the tests, in seconds, for a sanitized build on a busy machine
# with two processors: only a hung test takes them. The suites' own waits
# for a run lie within them.
set(TQX_DISCOVERY_TIMEOUT 300)    # listing a test program's cases
set(TQX_UNIT_TEST_TIMEOUT 600)    # one case of a test program
set(TQX_SUITE_TIMEOUT 1800)       # one end-to-end suite
set(TQX_LONG_SUITE_TIMEOUT 3600)  # a suite that splits the whole corpus
