// Test shim preloaded into the console: sd_journal_open fails with ENOMEM while the file
// named by ONDRELA_JOURNAL_OPEN_FAILS exists, and is the library's own call otherwise.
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
    auto real_open = reinterpret_cast<open_function>(dlsym(RTLD_NEXT, "sd_journal_open"));
    return real_open ? real_open(journal, flags) : -ENOSYS;
}
