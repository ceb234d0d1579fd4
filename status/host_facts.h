// The fact-gathering steps of a collection pass: identity, system, network, action and
// inventories, each from its sources in a fixed order of preference, else a placeholder.
#pragma once

#include <cstddef>

#include "collection_pass.h"
#include "status_snapshot.h"

void collect_names(const collection_pass &pass, status_snapshot &snapshot);
void collect_release(const collection_pass &pass, status_snapshot &snapshot);
void collect_kernel_identity(status_snapshot &snapshot);
void collect_firmware(const collection_pass &pass, status_snapshot &snapshot);
void collect_boot_loader(const collection_pass &pass, status_snapshot &snapshot);
void collect_serial_and_uuid(const collection_pass &pass, status_snapshot &snapshot);
// Returns whether the state file named an interface (VORN_INTERFACE present).
bool collect_network_state(collection_pass &pass, status_snapshot &snapshot);
void collect_network_defaults(const collection_pass &pass, bool interface_present, status_snapshot &snapshot);
void collect_action(const collection_pass &pass, status_snapshot &snapshot);
void collect_inventories(const collection_pass &pass, status_snapshot &snapshot);

// Splits a destiny text such as "install image=x" or "osimage=name" into the action
// keyword and its target (both possibly empty).
void split_destiny(const char *text, char *action_name, size_t action_size, char *target, size_t target_size);

// The display text of an action keyword; unknown keywords are their own label.
const char *action_label_of(const char *action_name);
