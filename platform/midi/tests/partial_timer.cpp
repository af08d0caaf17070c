// A timer library that lacks all but its first entry point.
extern "C" __attribute__((visibility("default"))) int InitializeDll(void) { return 1; }
