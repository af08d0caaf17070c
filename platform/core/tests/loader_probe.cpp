// Exports one unmangled function whose known result proves a successful binding.
extern "C" int QvProbeAnswer() { return 42; }
