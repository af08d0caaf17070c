#pragma once

// The brace, grand-staff and barline groups of a StaffLayout: grouping the
// staves by kind, putting the start and end marks of each run right, and
// carrying a section's groups into the layouts of its systems (staves a
// system does not show fold into the next one it shows).

#include <cstdint>
#include <vector>

#include "score/store/store_types.h"

namespace qv::scoredoc {

// Kinds of ApplyBracketKind: 0 clears every group; the others are the
// member bit of their field.
inline constexpr int kGroupNone = 0;
inline constexpr int kGroupBarline = 0x001;
inline constexpr int kGroupBrace = 0x010;
inline constexpr int kGroupGrandStaff = 0x100;

// Groups (or, with `group` false, ungroups) the chosen staves (indexes of
// the layout in increasing order; null: every staff) by kind. Kind 0 clears
// all three fields. Returns the number of staves acted on.
int ApplyBracketKind(std::uint8_t* layout, int kind, bool group, const std::vector<int>* chosen = nullptr);

// The grouping a new score or part gets unasked: every staff grouped by
// kind, but a lone staff gets no group of one, which a solo score would
// show as a stray brace. Returns the number of staves grouped.
int ApplyAutomaticBracketKind(std::uint8_t* layout, int kind);

// Gives every run of members its start and end; brace bounds split
// grand-staff runs. Returns the last entry whose barline field was changed
// or was due a change, -1 for none.
int MarkBracketGroups(std::uint8_t* layout);

// Copies the groups of the section layout into a system layout.
void MergeBracketGroups(const std::uint8_t* section, std::uint8_t* system);

// Merges the section layout of the cursor's section into the layout in
// force at each of its systems; false when the section has no layout. The
// cursor is left where it was.
bool CollectBracketGroups(ScoreStore* store, int cursor);

}  // namespace qv::scoredoc
