// The sender's privileges: started as root, it needs one capability, to bind port 301,
// and only until its last bind. These shed the rest at the start and that one after.
#pragma once

// Keeps CAP_NET_BIND_SERVICE alone, and only if it was held: empties the inheritable
// and ambient sets, the bounding set too where CAP_SETPCAP allows it, and sets
// no_new_privs, so that no later exec gains anything. Returns 1, or 0 with errno set.
int keep_only_bind_capability();

// Gives up every capability that is left; returns 1, or 0 with errno set.
int drop_every_capability();
