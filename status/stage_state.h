// The state a stage publishes in its STATE key: read once from its keyword into this enum,
// and written back as that keyword only where a state is shown.
#pragma once

#include <cstddef>
#include <string_view>

// In the fixed order of the keywords.
enum class stage_state {
    starting,
    idle,
    waiting_for_link,
    configuring_network,
    contacting_vorn,
    action_received,
    running,
    ready,
    degraded,
    failed,
};

inline constexpr const char *stage_state_keywords[] = {
    "STARTING", "IDLE",    "WAITING_FOR_LINK", "CONFIGURING_NETWORK", "CONTACTING_VORN",
    "ACTION_RECEIVED", "RUNNING", "READY", "DEGRADED", "FAILED",
};
inline constexpr size_t stage_state_count = sizeof stage_state_keywords / sizeof stage_state_keywords[0];
static_assert(static_cast<size_t>(stage_state::failed) + 1 == stage_state_count, "one keyword per state");

constexpr const char *stage_state_keyword(stage_state state)
{
    size_t index = static_cast<size_t>(state);
    return index < stage_state_count ? stage_state_keywords[index] : "";
}

// The state whose keyword text is, exactly (case-sensitive); false for any other text.
constexpr bool parse_stage_state(std::string_view text, stage_state *state)
{
    for (size_t i = 0; i < stage_state_count; ++i) {
        if (text == stage_state_keywords[i]) {
            *state = static_cast<stage_state>(i);
            return true;
        }
    }
    return false;
}
