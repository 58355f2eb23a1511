#include "base/state_reset.h"

#include <cstddef>
#include <cstdlib>

namespace {

struct registered_reset {
    state_layer layer;
    state_reset_fn reset;
};

// Constant-initialised, so registrations from any translation unit find it
// ready whatever the order of static initialisation.
constexpr std::size_t MAX_RESETS = 32;
registered_reset resets[MAX_RESETS];
std::size_t reset_count;

}  // namespace

state_reset_registration::state_reset_registration(state_layer layer, state_reset_fn reset)
{
    if (reset_count == MAX_RESETS)
        std::abort();  // a new area with state: raise MAX_RESETS
    resets[reset_count++] = {layer, reset};
}

void state_reset_all()
{
    for (int layer = static_cast<int>(state_layer::base); layer <= static_cast<int>(state_layer::main); ++layer) {
        for (std::size_t i = 0; i < reset_count; ++i) {
            if (static_cast<int>(resets[i].layer) == layer)
                resets[i].reset();
        }
    }
}
