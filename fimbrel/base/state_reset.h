// One reset of all process state. Each area that keeps state registers its
// own reset at static initialisation; state_reset_all() runs every registered
// reset, layer by layer, so that tests can start each case from a clean
// process. Areas not linked into a program register nothing: their state
// does not exist there.
#pragma once

using state_reset_fn = void (*)();

// Layers, lowest first. Resets run from the lowest layer up, so that a reset
// may read the defaults below it (the transport kind follows the platform).
enum class state_layer : int { base, output, download, profile, transport, enumerate, update, main };

struct state_reset_registration {
    state_reset_registration(state_layer layer, state_reset_fn reset);
};

void state_reset_all();
