#pragma once

// The versions of the score file: the oldest read, the one written, and the
// versions from which a field is stored (older files get it converted or
// given its default). Each constant names the first version with the field.

namespace qv::enf_version {

inline constexpr int kOldest = 264;
inline constexpr int kTempoBeatUnit = 265;
// Staff string pools; a chord group's word 22; slurs with four points.
inline constexpr int kStaffPools = 266;
inline constexpr int kTextStyles = 267;
// Versions 270 to 272 stored an extra counted block in each staff header.
inline constexpr int kStaffExtraFirst = 270;
inline constexpr int kStaffExtraLast = 272;
inline constexpr int kTempoCurve = 271;
// Stem bytes 22 to 26 and 29 stored apart; staff layout entries 4 bytes
// shorter.
inline constexpr int kStemBytes = 273;
inline constexpr int kNoteBytes = 274;
inline constexpr int kPedalWords = 275;
// Section staff assignments, voices and channel state; the score's own
// staff layout is gone.
inline constexpr int kSectionTables = 276;
inline constexpr int kLineMarkWords = 278;
inline constexpr int kStaffWord16 = 279;
inline constexpr int kBeamWords = 280;
inline constexpr int kLatestRangeFirst = 281;
inline constexpr int kSectionWords = 282;
inline constexpr int kVoiceLimit = 283;
inline constexpr int kLineMarkEndWord = 284;
// Record headers with a full length byte and a 16-bit x offset.
inline constexpr int kWideRecordHeader = 285;
inline constexpr int kMeasureNumberOffset = 286;
inline constexpr int kVoiceTables = 287;
inline constexpr int kThirtySixStaffVoices = 288;
inline constexpr int kStemPlacement = 289;
// Dynamics velocities, tempo marks' beats per minute, line-mark kinds, the
// note's word 16.
inline constexpr int kPerformanceValues = 290;
// Slur and line-mark link words.
inline constexpr int kLinkWords = 291;
// Drum styles; the trill's byte 19.
inline constexpr int kDrumStyles = 292;
inline constexpr int kStemByte31 = 293;
inline constexpr int kTieWord20 = 294;
// Lyric connections (older lyrics are converted); the slur's byte 19.
inline constexpr int kLyricConnections = 295;
// Named drum styles; stem bytes 32 to 35.
inline constexpr int kNamedDrumStyles = 296;
inline constexpr int kRitardandoKind = 297;
// The text style table (older files had two fixed styles).
inline constexpr int kTextStyleTable = 298;
// The version written; the arpeggio's playback byte.
inline constexpr int kWritten = 299;

}  // namespace qv::enf_version
