// Test shim preloaded into the console: sd_journal_open fails with ENOMEM while the file
// named by ONDRELA_JOURNAL_OPEN_FAILS exists, and is the library's own call otherwise.
// The console binds each journal function at the version the library publishes it under,
// so the shim exports its definition at that version too (journal_open_failure.map).
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

extern "C" int sd_journal_open(sd_journal **journal, int flags)
{
    const char *marker = getenv("ONDRELA_JOURNAL_OPEN_FAILS");
    if (marker && access(marker, F_OK) == 0)
        return -ENOMEM;
    using open_function = int (*)(sd_journal **, int);
    auto real_open = reinterpret_cast<open_function>(dlvsym(RTLD_NEXT, "sd_journal_open", "LIBSYSTEMD_209"));
    return real_open ? real_open(journal, flags) : -ENOSYS;
}
