// The leak checker's built-in suppressions for this test program: the iSCSI
// library keeps a small block of a login it gave up on (an unreachable
// target) after its context is destroyed.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libiscsi.so\n"; }
