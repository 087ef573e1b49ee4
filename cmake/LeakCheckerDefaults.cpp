// The leak checker's defaults for the programs that load Firebird, built into each of them in sanitizer builds
// only (veltrano_leak_checker_defaults in VeltranoTest.cmake); release builds never contain them.
// - The embedded engine loads and unloads its plugins, and walking the dynamic thread-local storage they leave
//   behind makes the leak checker itself crash at exit ("Tracer caught signal 11"); so thread-local storage
//   is not scanned, and what only it still references (GLib's per-thread data under Qt) is not reported.
//   Programs without Firebird keep the scan: there it finds what OpenSSL keeps per thread.
// - The console's HTTP library initialises OpenSSL while the program loads, before the leak checker registers
//   its check at exit, so OpenSSL's own clean-up at exit runs after the check: the error state it keeps for the
//   main thread (found through thread-local storage only, which is not scanned) would be reported. The
//   checker's quick unwinder stops inside libcrypto, so the library is what the suppression can name.
// - The client keeps its character-set converters (iconv) and the SRP login's big numbers (libtommath) for
//   the life of the process, and the loader keeps the dependency lists of the unloaded plugins.
// Compiled in rather than left to LSAN_OPTIONS, so that a program started by hand, by ctest or by a test with
// its own suppressions file gets them too; the LSAN_OPTIONS of the environment still take precedence. The list
// of suppressions used is not printed at exit: tests read what the program writes on stderr.

extern "C" const char *__lsan_default_options()
{
    return "use_tls=0:print_suppressions=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:iconv_open\nleak:libtommath.so\nleak:libglib-2.0.so\nleak:_dl_map_object_deps\nleak:libcrypto.so\n";
}
