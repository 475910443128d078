// literal_cycle_record: the plain cycle record, each state a full copy of its text and of all
// 256 definitions; the reference the engine's compact record must decide as.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "definition_table.h"

namespace lumq {

struct literal_cycle_record {
    struct state {
        std::string text;
        std::array<expansion, 256> definitions;
        size_t given_back_mark;
    };
    std::vector<state> states;
    std::vector<expansion> given_back;
    std::vector<expansion> kept;
};

// Records the state; false when it repeats an earlier one and marks no new code kept.
bool literal_note_state(literal_cycle_record& record, const std::string& text,
                        const std::array<expansion, 256>& definitions);

}  // namespace lumq
