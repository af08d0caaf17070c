#pragma once

// Glissando links: a single-note stem joined to the next single-note stem of
// its voice, in the same staff or, when the staff ends first, in the same
// part's staff of the next system or of the next page's first system. The
// stem's byte 28 holds the state.

#include <cstdint>

#include "platform/gdi/gdi_types.h"

namespace qv {

class CScoreAccess;

inline constexpr std::uint8_t kGlissandoStart = 128, kGlissandoEnd = 192;
// Where the partner lies; also the results of the searches and links.
inline constexpr int kPartnerInStaff = 256, kPartnerNextSystem = 128, kPartnerNextPage = 64;

// The partner after (before) the stem of the staff open in `cursor`, left
// open in `work` with its stem offset in `partner`; the code or 0.
int ObjFindNextGlissandoPartner(CScoreAccess* a, int cursor, int stem, int work, int& partner);
int ObjFindPreviousGlissandoPartner(CScoreAccess* a, int cursor, int stem, int work, int& partner);
// Links the stem to its next partner, dropping the glissandi either of them
// held on that side; the partner code, 0 when nothing was linked.
int ObjLinkGlissando(CScoreAccess* a, int cursor, int stem);
// Clears the stem's glissando and its partner's end; the code of the partner
// found, 0 for a stem without a glissando.
int ObjUnlinkGlissando(CScoreAccess* a, int cursor, int stem, bool update);
// Where the partner of the stem's glissando lies: the partner code, 0 for a
// stem without a glissando or without a partner.
int ObjGetGlissandoReach(CScoreAccess* a, int cursor, int stem);
// Clears the stem's state when its partner no longer answers it.
void ObjDropBrokenGlissando(CScoreAccess* a, int cursor, int stem);
// The same for every glissando of the cursor's staff and for those reaching
// into it from the part's staves in the systems before and after, after
// records came in between their notes.
void ObjDropBrokenGlissandiOfStaff(CScoreAccess* a, int cursor);
// The glissando's end at the stem, staff-relative: right edge for a start,
// left edge for an end; (-1, -1) without a glissando.
gdi::Point ObjGetGlissandoAnchor(const std::uint8_t* stem);
// The glissando line at the stem, relative to its staff: from its anchor to
// the partner's, or, for a partner in another system, to this staff's right
// end (a start) or left end (an end) at the partner's anchor height. The
// partner code, 0 when the stem has no partner that answers its link.
int ObjGetGlissandoLine(CScoreAccess* a, int cursor, int stem, gdi::Point& from, gdi::Point& to);

class StoreEditorLink;

// The store's link to the editor of a score (found through the object
// services), which lets a deleted stem's glissando go at both ends.
StoreEditorLink& ObjStoreEditorLink();

}  // namespace qv
