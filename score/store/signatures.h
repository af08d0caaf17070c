#pragma once

// Clefs, key and time signatures, and their carrying from system to system.

#include <cstdint>

#include "score/store/geometry.h"
#include "score/store/store_types.h"

namespace qv {

// Clef codes 1..10 with bit 7 on clef changes; key kinds 16 sharps and 1
// flats. Points are page coordinates unless named otherwise; results are
// offsets or -1. A deleted clef leaves the system's signatures lined up
// (StoAlignSignaturesUnlessHeld); after an inserted or changed one the
// caller does that, once it has laid out the clef's box.
int StoInsertClef(ScoreStore* store, Point16 pagePoint, int code);
int StoDeleteClefAt(ScoreStore* store, Point16 pagePoint);
int StoSetClefAt(ScoreStore* store, Point16 pagePoint, int code);
int StoInsertKeySignature(ScoreStore* store, Point16 staffPoint, int kind, int count);
// Widths and offsets by staff index, kinds and counts by section staff
// position (36 each).
int StoInsertSystemKeySignature(ScoreStore* store, Point16 pagePoint, const int* widths, const int* offsets,
                                const int* kinds, const int* counts);
int StoInsertUniformKeySignature(ScoreStore* store, Point16 pagePoint, int kind, int count);
int StoInsertTimeSignatureRecord(ScoreStore* store, Point16 pagePoint, const int* offsets, int numerator,
                                 int denominator, int headerFlags);
int StoInsertTimeSignature(ScoreStore* store, Point16 pagePoint, int numerator, int denominator, int headerFlags);
// Carrying leading clefs and times from system to system on the active
// score, from the open section's first system (or, for clefs without the
// flag, from the open system). 0, or -1 when the start cannot be opened.
int StoPropagateClefs(bool fromSectionStart);
// Brings each system's leading clefs of the open section in line with the
// system before: with kUnifyEveryMeasure the clef in force at its end, else
// its own leading clefs. 0, or -1 without an open section.
inline constexpr int kUnifyEveryMeasure = 0, kUnifyFirstMeasure = 1;
int StoUnifyClefs(ScoreStore* store, int mode);
// Moves the clef at the offset of the cursor's staff clear of the record
// before it and, a clef change, of the record after it; the distance moved.
int StoFitClefSpacing(ScoreStore* store, int cursor, int offset);
int StoPropagateTimeSignatures(int mode);
// Mode 0: staff 0's key for every staff; other modes: each staff's own.
int StoPropagateKeySignatures(int mode);
// Steps: leading clef codes by section staff position (0 none) of the open
// system; every staff given a leading clef of its position's code.
void StoCollectLeadingClefs(ScoreStore* store, int* codes);
void StoFixLeadingClefs(ScoreStore* store, int* codes);
int StoFindLeadingTimeSignature(ScoreStore* store);
// A key in force by section staff position; kind kNoKey marks none.
inline constexpr int kNoKey = 255;
struct KeyInForce {
  int kind = kNoKey, count = 0, x = 0, width = 0;
};
// Reads the leading keys of the open system for positions not yet known.
void StoCollectLeadingKeys(ScoreStore* store, KeyInForce* keys);
int StoPropagateKeysInSystem(ScoreStore* store, KeyInForce* keys, int mode);
// The time in force and whether it still has to open a system.
int StoApplyTimeSignatureToSystem(ScoreStore* store, int& numerator, int& denominator, bool& pending);
// The bytes of a staff's leading clef, key and time (0 when it has none);
// leaves the cursor on the first of them.
int StoGetLeadingAttributeBytes(ScoreStore* store, int cursor);
int StoSetKeySignatureAt(ScoreStore* store, Point16 pagePoint, int kind, int count);
int StoReplaceTimeSignatureAt(ScoreStore* store, Point16 pagePoint, int numerator, int denominator, int headerFlags);
int StoDeleteSystemKeySignatureAt(ScoreStore* store, Point16 pagePoint);
int StoDeleteSystemTimeSignatureAt(ScoreStore* store, Point16 pagePoint);

// Section option bits that hold a system's key and time signatures where
// they were put: a clef, a key in one staff or a time signature put in is
// held by one more of them than a key across the system, a change, a
// deletion or carrying signatures to later systems.
inline constexpr std::uint8_t kHoldInserted = 0xD0, kHoldChanged = 0xC0;
// Whether the options of the cursor's open section hold the signatures
// (true too without an open system to work on).
bool StoSignaturesHeld(ScoreStore* store, int cursor, std::uint8_t hold);
// Lines up the keys and times of the cursor's open system and makes room
// after them (StoAlignSignaturesInSystem) unless the open section's options
// hold them. 1 when they were lined up.
int StoAlignSignaturesUnlessHeld(ScoreStore* store, int cursor, std::uint8_t hold);

}  // namespace qv
