#pragma once

// The arpeggio handle. An arpg record (24 bytes) stands in a vertical group
// between the group record and its first stem; the stems it covers carry
// bit 7 of byte 27. A cross-staff arpeggio is a pair of arpg records in two
// adjacent staves with one link id (byte 16), range bytes 18 and 19 naming
// the two staves, and one common page rectangle. Cursor 3 is the scratch
// cursor of the partner search.

#include <array>
#include <cstdint>
#include <memory>

#include "score/objects/voice_handles.h"
#include "score/store/record_tags.h"

namespace qv {

class CArpgHandle : public CObjectHandle {
 public:
  CArpgHandle() = default;
  CArpgHandle(CScoreAccess* score, int cursor, int offset) : CObjectHandle(score, cursor, offset) {}

  RecordTag GetTag() const override { return kTagArpg; }
  int GetRecordSize() const override { return 24; }
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<CArpgHandle>(); }
  int CopyRecordFrom(CObjectHandle& other, const std::uint8_t* written) override;

  bool IsSingleStaff() const;
  bool HasRange() const;
  int GetLinkId() const;
  std::uint8_t* SetStyle(int style);

  int FindGoverningVrte() const;
  // The record with this link id in the neighbouring staff whose byte 21
  // holds all `bits`; leaves cursor 3 on that staff.
  bool FindPartner(CArpgHandle* out, int bits);
  bool FitToStems();
  void JoinWithPartner(CArpgHandle* partner);
  // Low half the arpeggio's offset, high half the partner's (0xFFFF none);
  // -1 when the arpeggio cannot be fitted.
  std::int32_t UpdateStaffLink(int style);
  std::int32_t UpdateAt(int pageX, int pageY, int style);

  int ClearStemFlags();
  bool RemoveAndNotify();
  bool RemoveArpeggio();
  int DeleteAt(int pageX, int pageY);
  bool RemoveWithPartner();
  bool Split();

  // Puts an arpeggio of the style over the selected chords of the first
  // system of the cursor's section that holds any (the whole system when
  // the system open in the cursor is selected): one staff or two
  // neighbouring ones. With `mark` the chords get the mark bit; `playback`
  // is the document's arpeggio default. As UpdateStaffLink, or -1 when the
  // selection allows none (nothing changes then).
  std::int32_t InsertOverSelection(int style, bool mark, int playback);

  bool GetLimits(std::int32_t (&limits)[2]);
  bool CheckMove(Rect16* proposed, std::int32_t* correction);
  void MoveBy(int dx, int dy, Rect* invalid);

 private:
  std::uint8_t* Arpg() const { return GetRecordOfType(kTagArpg, 24); }
  int NeighbourStaff(int staff) const;
  bool RemovePairHalf(int neighbour, int linkId, const Point16* pagePoint, int* removed);
};

// The staff steps an arpeggio spreads, as the performance plays them: the
// notes of its chord, and over two staves one mark per note of the
// partner's chord (255 when the partner stands above, 0 below), sorted in
// playing order (highest first for a descending style).
struct ArpeggioSteps {
  static constexpr int kMaxSteps = 30;
  std::int32_t vertical = -1;
  std::int32_t arpeggio = -1;
  std::int32_t count = 0;
  std::uint8_t playback = 0;
  std::array<std::uint8_t, kMaxSteps> steps{};
};

// Fills the list for the arpeggio record current in the cursor; every
// cursor is where it was afterwards. 0 when the current record is no
// arpeggio or stands in no vertical.
int StoCollectArpeggioSteps(ArpeggioSteps& list, CScoreAccess* score, int cursor);

int ObjSplitCrossStaffArpeggio(ScoreStore* store, int cursor);
void ObjRelinkArpeggiosInSystem(CScoreAccess* score, int cursor);
void ObjRelinkArpeggios(CScoreAccess* score, int cursor);

}  // namespace qv
