// What one collection pass holds while it runs: the resolved input locations, the four
// stage records, the uptime and the kernel command line. Nothing of it outlives the pass.
#pragma once

#include <cstdint>

#include "stage_record.h"

struct status_inputs {
    const char *cmdline_file;
    const char *os_release;
    const char *state_file;
    const char *destiny_file;
    const char *response_file;
    const char *sys_root;
    const char *proc_root;
    const char *extension_dir;
    const char *provider_dir;
};

struct collection_pass {
    status_inputs inputs;
    stage_record network;
    stage_record extensions;
    stage_record registration;
    stage_record action;
    uint64_t uptime;
    const char *cmdline;  // the first line of the command-line file, or ""
    bool endpoint_configured;
};

// Each input's environment variable, or its built-in default.
status_inputs resolve_status_inputs();
