// literal_cycle_record: states compared by their whole text and every definition.
#include "support/literal_cycle_record.h"

#include <algorithm>

namespace lumq {

// Detects when compression has come back to an earlier text and set of definitions. A repeat is
// accepted only if it adds an expansion to kept; the history then restarts from the present state.
bool literal_note_state(literal_cycle_record& record, const std::string& text,
                        const std::array<expansion, 256>& definitions) {
    for (const literal_cycle_record::state& s : record.states) {
        if (s.text != text || s.definitions != definitions) continue;
        bool added = false;
        // Only expansions given back after the matching state was recorded belong to the loop.
        for (size_t i = s.given_back_mark; i < record.given_back.size(); ++i) {
            const expansion& value = record.given_back[i];
            if (std::find(record.kept.begin(), record.kept.end(), value) == record.kept.end()) {
                record.kept.push_back(value);
                added = true;
            }
        }
        if (!added) return false;
        // Marks index given_back, so both lists are emptied together.
        record.states.clear();
        record.given_back.clear();
        break;
    }
    record.states.push_back({text, definitions, record.given_back.size()});
    return true;
}

}  // namespace lumq
