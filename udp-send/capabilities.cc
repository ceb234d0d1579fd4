// The sender links against the C library alone, so it speaks to the kernel's capability
// interface directly (capget/capset and prctl) instead of through libcap.

#include "capabilities.h"

#include <cerrno>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's 64-bit capability sets, as two 32-bit words each.
using capability_words = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

int get_capabilities(capability_words &sets)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, sets) == 0;
}

int set_capabilities(capability_words &sets)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, sets) == 0;
}

int holds_effective(const capability_words &sets, unsigned capability)
{
    return (sets[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

// Empties the bounding set. The sets the process holds stay as they are: the bounding
// set only limits what an exec may grant. Dropping one that is not in the set succeeds
// too; past the kernel's last capability the drop fails with EINVAL, which ends the walk.
int empty_bounding_set()
{
    for (unsigned long capability = 0;; ++capability) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
            return errno == EINVAL;
        }
    }
}

} // namespace

int keep_only_bind_capability()
{
    // Root gains every capability of the bounding set at an exec, and a set-user-ID
    // program its owner's rights; neither may happen to a process that gave them up.
    // This holds even where the bounding set cannot be emptied (no CAP_SETPCAP).
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return 0;
    }
    capability_words sets{};
    if (!get_capabilities(sets)) {
        return 0;
    }
    if (holds_effective(sets, CAP_SETPCAP) && !empty_bounding_set()) {
        return 0;
    }
    unsigned index = CAP_TO_INDEX(CAP_NET_BIND_SERVICE);
    __u32 kept = sets[index].permitted & CAP_TO_MASK(CAP_NET_BIND_SERVICE);
    // An empty inheritable set empties the ambient set with it.
    capability_words only_bind{};
    only_bind[index].permitted = kept;
    only_bind[index].effective = kept;
    return set_capabilities(only_bind);
}

int drop_every_capability()
{
    capability_words none{};
    return set_capabilities(none);
}
