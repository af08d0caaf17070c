// The event list's field protocol: names, values, texts, validation and the
// journaled edits of each event class.

#include <algorithm>
#include <cstdio>
#include <utility>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_strings.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"

namespace qv::midi {

namespace {

// Does nothing when there is no current document, so the setters below can call it without a check
// of their own.
void MarkModified() {
  if (CMidDocContext* doc = MidCurrentDoc()) doc->SetModifiedFlag();
}

// Pads to four columns with leading spaces, so 64 becomes two spaces and "64". Wider numbers are
// not cut.
std::string Printf4u(std::int64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%4lu", static_cast<unsigned long>(v));
  return buf;
}

std::string Decimal(std::int64_t v) { return std::to_string(v); }

// A complete decimal number: digits only (an optional sign), nothing after.
bool ParseDecimal(const std::string& text, std::int64_t& value) {
  // The output value is written only on success; after a false return the caller's variable still
  // holds what it held before.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Rejects an empty string as well as a lone sign.
  if (i == text.size()) return false;
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // Testing after each digit keeps the accumulator at or below 0xFFFFFFFF before the next
    // multiplication by ten, so a long run of digits cannot overflow 64 bits.
    if (v > 0xFFFFFFFFLL) return false;
  }
  value = negative ? -v : v;
  return true;
}

// Falls back to the plain key number when there is no document or it has no name source. The
// lookup takes the event's time along with its track and channel, so a name may depend on where
// the event stands.
std::string KeyName(const CMidEvent& e, int key) {
  CMidDocContext* doc = MidCurrentDoc();
  if (doc && doc->names) return doc->names->KeyNameAt(e.GetTrackIndex(), e.GetChannel(), key, e.GetAbsoluteTime());
  return Decimal(key);
}

std::string ProgramName(const CMidEvent& e, int program) {
  CMidDocContext* doc = MidCurrentDoc();
  if (doc && doc->names) return doc->names->ProgramName(e.GetTrackIndex(), e.GetChannel(), program);
  return Decimal(program);
}

// The key lists show keys 107 down to 0.
constexpr int kKeyListTop = 107;

}  // namespace

// ---------------------------------------------------------------- CMidEvent

std::string CMidEvent::GetFieldName(int field) const {
  switch (field) {
    case kFieldStatus:
      return MidString(kStrFieldStatus);
    case kFieldChannel:
      return MidString(kStrFieldChannel);
    case kFieldTime:
      return MidString(kStrFieldTime);
    case kFieldDuration:
      return MidString(kStrFieldDuration);
    default:
      // Relies on the string ids from kStrFieldP1 upwards being consecutive and in field order;
      // inserting an id among them would shift the names of the later parameter fields.
      if (field >= kFieldP1 && field <= 9) return MidString(kStrFieldP1 + static_cast<std::uint32_t>(field - kFieldP1));
      return {};
  }
}

std::string CMidEvent::GetTimeText() const { return MidFormatTime(GetAbsoluteTime()); }

std::string CMidEvent::GetFieldText(int field) const {
  switch (field) {
    case kFieldStatus:
      return GetStatusText();
    case kFieldChannel:
      return GetChannelText();
    case kFieldTime:
      return GetTimeText();
    case kFieldDuration:
      return GetDurationText();
    case kFieldP1:
      return GetP1Text();
    case kFieldP2:
      return GetP2Text();
    // Fields beyond the second parameter have no text method of their own and are printed from
    // their value. The two marker values kNoTime and kTextField give empty text instead of a
    // number.
    default: {
      const std::int64_t v = GetFieldValue(field);
      return v == kNoTime || v == kTextField ? std::string() : Decimal(v);
    }
  }
}

// kNoTime doubles as the answer for a field the event does not have. The editor choice, the text
// methods and the setters all test for it, so an override must return it for absent fields.
std::int64_t CMidEvent::GetFieldValue(int field) const {
  if (field == kFieldStatus) return m_kind;
  if (field == kFieldTime) return GetAbsoluteTime();
  return kNoTime;
}

bool CMidEvent::IsValidFieldValue(int field, std::int64_t value) const {
  if (field == kFieldStatus) return value >= 0x80 && value <= 0xFF;
  // The upper bound stops one short of the largest 32-bit signed integer, and note durations share
  // this limit. It also lets the time be narrowed to 32 bits for the document's cursor.
  if (field == kFieldTime) return value >= 0 && value <= 0x7FFFFFFE;
  // A text field has no numeric value, so the marker itself is the one value accepted for it.
  if (GetFieldValue(field) == kTextField) return value == kTextField;
  return value >= 0 && value <= 127;
}

bool CMidEvent::IsValidFieldText(int field, const std::string& text) const {
  if (field == kFieldTime) return IsValidFieldValue(field, MidParseTime(text, false));
  // Passing the marker makes any string acceptable for a text field; the characters themselves are
  // not examined here.
  if (GetFieldValue(field) == kTextField) return IsValidFieldValue(field, kTextField);
  std::int64_t v = 0;
  return ParseDecimal(text, v) && IsValidFieldValue(field, v);
}

int CMidEvent::SetFieldFromText(int field, const std::string& text) {
  if (!IsValidFieldText(field, text)) return 0;
  if (field == kFieldTime) return SetFieldValue(field, MidParseTime(text, false));
  // The base class cannot store text and reports no change. CMidMetaEvent overrides this method
  // and handles its text fields before delegating here.
  if (GetFieldValue(field) == kTextField) return 0;
  std::int64_t v = 0;
  ParseDecimal(text, v);
  return SetFieldValue(field, v);
}

void CMidEvent::MoveEmptySpanTo(std::int64_t time) {
  CMidDocContext* doc = MidCurrentDoc();
  // Moves the cursor only while its span is empty and nothing is selected, so editing a time never
  // collapses a range the user has marked.
  if (!doc || doc->cursorStart < doc->cursorEnd || doc->song.Selection().Tail()) return;
  doc->cursorStart = doc->cursorEnd = static_cast<std::int32_t>(time);
}

// The result is the hint for the views: 0 means nothing changed, 19 is returned for a status
// change and 20 for a new time. Overrides must keep 0 for refused or unchanged values, because
// Notified stops on it.
int CMidEvent::SetFieldValue(int field, std::int64_t value) {
  if (!IsValidFieldValue(field, value)) return 0;
  if (field == kFieldStatus) {
    if (value == m_kind) return 0;
    // The journal entry has to be made while the event still holds its old state; the same order
    // is kept in the other setters.
    JournalChange(nullptr);
    m_kind = static_cast<std::uint8_t>(value);
    MarkModified();
    return 19;
  }
  if (field == kFieldTime) {
    // Comes before the comparison, so entering the time the event already has still brings the
    // cursor there, although the edit itself reports no change.
    MoveEmptySpanTo(value);
    if (value == GetAbsoluteTime()) return 0;
    JournalChange(nullptr);
    SetAbsoluteTime(value);
    return 20;
  }
  return 0;
}

MidFieldEditor CMidEvent::GetFieldEditor(int field) const {
  if (field == kFieldStatus) return MidFieldEditor::None;
  // Text fields pass this test, since kTextField differs from kNoTime, and so get the plain edit
  // box. The time field is editable without asking for its value.
  if (field != kFieldTime && GetFieldValue(field) == kNoTime) return MidFieldEditor::None;
  return MidFieldEditor::Edit;
}

int CMidEvent::GetFieldSelection(int) const { return -1; }
int CMidEvent::SetFieldFromSelection(int, int) { return 0; }

std::string CMidEvent::LoadFieldText(int field) {
  if (field == kFieldStatus || field == kFieldDuration) return {};
  // Loading the time for editing has a side effect: an empty cursor span is moved to the event's
  // time.
  if (field == kFieldTime) MoveEmptySpanTo(GetAbsoluteTime());
  else if (GetFieldValue(field) == kNoTime) return {};
  return GetFieldText(field);
}

int CMidEvent::Notified(int field, int hint, const void* sender) {
  if (!hint) return 0;
  // A changed time can break the track's order, so the event is repositioned before the views hear
  // of the change. After a time edit no sender is passed on, unlike for other fields.
  if (field == kFieldTime) {
    if (CMidTrack* track = GetTrack()) track->RepositionEvent(m_id);
    sender = nullptr;
  }
  NotifyViews(hint, sender, 0);
  return hint;
}

// One edit of the list is one undo step.
int CMidEvent::ApplyFieldText(int field, const std::string& text, const void* sender) {
  // The group lives until the function returns. The setter runs first, as an argument, so all its
  // journal entries, such as the several made when a tie chain is merged, and the repositioning in
  // Notified fall within it.
  MidJournalGroup group;
  return Notified(field, SetFieldFromText(field, text), sender);
}

int CMidEvent::ApplyFieldSelection(int field, int index, const void* sender) {
  MidJournalGroup group;
  return Notified(field, SetFieldFromSelection(field, index), sender);
}

// ------------------------------------------------------------ channel group

std::string CMidChannelEvent::GetChannelText() const {
  char buf[8];
  // Channels are stored from 0 and shown from 1, so stored channel 9 reads "10".
  std::snprintf(buf, sizeof buf, "%2u", static_cast<unsigned>(m_channel + 1));
  return buf;
}

std::int64_t CMidChannelEvent::GetFieldValue(int field) const {
  if (field == kFieldChannel) return m_channel;
  // The parameter fields come from the subclass through DataField, which answers kNoTime where the
  // event has no such parameter.
  if (field == kFieldP1 || field == kFieldP2) return DataField(field);
  return CMidEvent::GetFieldValue(field);
}

bool CMidChannelEvent::IsValidFieldValue(int field, std::int64_t value) const {
  if (field == kFieldChannel) return value >= 0 && value <= 15;
  return CMidEvent::IsValidFieldValue(field, value);
}

bool CMidChannelEvent::IsValidFieldText(int field, const std::string& text) const {
  if (field != kFieldChannel) return CMidEvent::IsValidFieldText(field, text);
  std::int64_t v = 0;
  // The user types 1 to 16 and the check runs on the stored form: "16" becomes 15 and passes, "0"
  // becomes -1 and fails. The first character must be a digit, which rules out the sign
  // ParseDecimal would accept.
  return !text.empty() && text[0] >= '0' && text[0] <= '9' && ParseDecimal(text, v) && IsValidFieldValue(field, v - 1);
}

int CMidChannelEvent::SetFieldFromText(int field, const std::string& text) {
  if (field != kFieldChannel) return CMidEvent::SetFieldFromText(field, text);
  if (!IsValidFieldText(field, text)) return 0;
  std::int64_t v = 0;
  ParseDecimal(text, v);
  return SetFieldValue(field, v - 1);
}

int CMidChannelEvent::SetFieldValue(int field, std::int64_t value) {
  if (!IsValidFieldValue(field, value)) return 0;
  if (field == kFieldChannel) {
    if (value == m_channel) return 0;
    // A note's two events keep one channel; each re-registers its channel use.
    for (CMidEvent* e : {static_cast<CMidEvent*>(this), GetPartner()}) {
      // An event without a partner leaves a null second entry in the list.
      if (!e) continue;
      CMidTrack* track = e->GetTrack();
      e->JournalChange(nullptr);
      // Detaching must see the old channel and attaching the new one, so the assignment stands
      // between them. Otherwise the track would drop the use of a channel it never registered and
      // keep the old one.
      if (track) e->OnDetachFromTrack(*track);
      // The cast depends on a partner always being a channel event.
      static_cast<CMidChannelEvent*>(e)->m_channel = static_cast<std::uint8_t>(value);
      if (track) e->OnAttachToTrack(*track);
    }
    MarkModified();
    return 19;
  }
  if (field == kFieldP1 || field == kFieldP2) {
    // Refuses a parameter the event does not have, and skips the journal entry when the value
    // stays the same.
    if (DataField(field) == kNoTime || DataField(field) == value) return 0;
    JournalChange(nullptr);
    StoreDataField(field, value);
    MarkModified();
    return 19;
  }
  return CMidEvent::SetFieldValue(field, value);
}

MidFieldEditor CMidChannelEvent::GetFieldEditor(int field) const {
  if (field == kFieldChannel) return MidFieldEditor::ChannelList;
  // Among the channel events handled here, key pressure picks its key from a list and a program
  // change its program; other parameters use the base class's editor. CMidNoteEvent adds its own
  // key list.
  if (field == kFieldP1 && MatchesFilter(kFilterKeyPressure)) return MidFieldEditor::KeyList;
  if (field == kFieldP2 && MatchesFilter(kFilterProgram)) return MidFieldEditor::ProgramList;
  return CMidEvent::GetFieldEditor(field);
}

int CMidChannelEvent::GetFieldSelection(int field) const {
  switch (GetFieldEditor(field)) {
    case MidFieldEditor::ChannelList:
      return m_channel;
    case MidFieldEditor::KeyList:
      // The list runs downwards from its top key, so key 60 is at index 47 and key 107 at index 0.
      return kKeyListTop - static_cast<int>(GetFieldValue(field));
    case MidFieldEditor::ProgramList:
      return static_cast<int>(GetFieldValue(field));
    default:
      return -1;
  }
}

int CMidChannelEvent::SetFieldFromSelection(int field, int index) {
  switch (GetFieldEditor(field)) {
    case MidFieldEditor::ChannelList:
    case MidFieldEditor::ProgramList:
      return SetFieldValue(field, index);
    case MidFieldEditor::KeyList:
      // Inverse of GetFieldSelection: index 47 gives key 60 again. Both directions must use the
      // same top key.
      return SetFieldValue(field, kKeyListTop - index);
    default:
      return 0;
  }
}

std::string CMidKeyPressureEvent::GetFieldName(int field) const {
  if (field == kFieldP1) return MidString(kStrFieldPitch);
  if (field == kFieldP2) return MidString(kStrFieldPressure);
  return CMidChannelEvent::GetFieldName(field);
}
std::string CMidKeyPressureEvent::GetP1Text() const { return KeyName(*this, m_data1); }
std::string CMidKeyPressureEvent::GetP2Text() const { return Printf4u(m_data2); }
std::int64_t CMidKeyPressureEvent::DataField(int field) const {
  return field == kFieldP1 ? m_data1 : field == kFieldP2 ? m_data2 : kNoTime;
}
// Every field other than the first parameter lands in m_data2, so callers must pass one of the two
// parameter fields. SetFieldValue does, and it has already checked that the value fits a data
// byte.
void CMidKeyPressureEvent::StoreDataField(int field, std::int64_t v) {
  (field == kFieldP1 ? m_data1 : m_data2) = static_cast<std::uint8_t>(v);
}

std::string CMidControlEvent::GetP2Text() const { return Printf4u(m_data2); }

std::string CMidProgramEvent::GetFieldName(int field) const {
  if (field == kFieldP2) return ProgramName(*this, m_data1);
  return CMidChannelEvent::GetFieldName(field);
}
std::string CMidProgramEvent::GetP2Text() const { return ProgramName(*this, m_data1); }

std::string CMidChannelPressureEvent::GetP2Text() const { return Printf4u(m_data1); }

std::string CMidPitchWheelEvent::GetP2Text() const { return Printf4u(Value14()); }
bool CMidPitchWheelEvent::IsValidFieldValue(int field, std::int64_t value) const {
  // The wheel's position spans 14 bits, so the 0 to 127 limit of the other parameters is replaced
  // by 0 to 16383.
  if (field == kFieldP2) return value >= 0 && value <= 16383;
  return CMidChannelEvent::IsValidFieldValue(field, value);
}

// For status 0xF1 the single data byte is shown as two numbers, its upper four bits here and its
// lower four in the second parameter: 0x35 gives 3 and 5. Other system common events show nothing.
std::string CMidSystemCommonEvent::GetP1Text() const { return m_kind == 0xF1 ? Printf4u(m_data1 >> 4) : std::string(); }
std::string CMidSystemCommonEvent::GetP2Text() const { return m_kind == 0xF1 ? Printf4u(m_data1 & 15) : std::string(); }

// --------------------------------------------------------------------- meta

namespace {

std::uint32_t TempoMicros(const std::vector<std::uint8_t>& d) {
  // Big-endian 24-bit value: the bytes 07 A1 20 give 500000 microseconds per quarter note. Fewer
  // than three bytes give 0, which GetP2Text rules out by checking the size itself.
  return d.size() < 3 ? 0 : std::uint32_t{d[0]} << 16 | std::uint32_t{d[1]} << 8 | d[2];
}

// Splits lyric data at the 0x19 separators.
std::vector<std::string> Syllables(const std::vector<std::uint8_t>& d) {
  // Starts with one empty piece, so the result is never empty: data without a separator gives one
  // syllable, and each separator adds another, possibly empty.
  std::vector<std::string> out(1);
  for (std::uint8_t b : d) {
    if (b == 0x19) out.emplace_back();
    else out.back() += static_cast<char>(b);
  }
  return out;
}

}  // namespace

// Gives the highest valid field number, which the other methods compare against. A lyric has
// syllable fields 5 to 8, text and tempo have one value in field 5, and other types have a field
// for each data byte, so two bytes end at field 6.
int CMidMetaEvent::GetFieldCount() const {
  if (m_type == kLyric) return 8;
  if (IsTextType() || m_type == kTempo) return 5;
  return static_cast<int>(m_data.size()) + 4;
}

std::int64_t CMidMetaEvent::GetFieldValue(int field) const {
  if (field < kFieldP2) return CMidEvent::GetFieldValue(field);
  if (field > GetFieldCount()) return kNoTime;
  // Answered before the data is looked at, so syllable fields that are still empty count as text
  // fields and can be filled in.
  if (m_type == kLyric) return kTextField;
  if (field == kFieldP2) {
    if (IsTextType()) return kTextField;
    if (m_data.empty()) return kNoTime;
    if (m_type == kTempo && m_data.size() >= 3) {
      const std::uint32_t us = TempoMicros(m_data);
      // Converts to beats per minute, rounded to the nearest whole number: 500000 gives 120 and
      // 700000 gives 86. A stored zero yields kNoTime, which avoids a division by zero.
      return us ? (60000000LL + us / 2) / us : kNoTime;
    }
    // The count of sharps or flats is a signed byte, so 0xFD reads as -3, three flats.
    if (m_type == kKeySignature) return static_cast<std::int8_t>(m_data[0]);
    return m_data[0];
  }
  const auto i = static_cast<std::size_t>(field - kFieldP2);
  return i < m_data.size() ? std::int64_t{m_data[i]} : kNoTime;
}

std::string CMidMetaEvent::GetFieldText(int field) const {
  if (field < kFieldP2) return CMidEvent::GetFieldText(field);
  const std::int64_t v = GetFieldValue(field);
  if (v == kTextField) {
    if (m_type != kLyric) return Text();
    const auto s = Syllables(m_data);
    // Field 5 is the first syllable. A field past the last stored syllable shows as empty.
    const auto n = static_cast<std::size_t>(field - 5);
    return n < s.size() ? s[n] : std::string();
  }
  if (v == kNoTime) return {};
  if (m_type == kKeySignature && field == kFieldP2) {
    if (v == 0) return "C";
    // Shows the count without its sign: -3 becomes "3 b" and 2 becomes "2 #".
    return Decimal(v < 0 ? -v : v) + (v < 0 ? " b" : " #");
  }
  // The denominator is stored as a power of two, so 3 shows as 8. The cap at 31 keeps the shift in
  // range, since the byte can be as large as 255.
  if (m_type == kTimeSignature && field == 6) return Decimal(std::int64_t{1} << std::min<std::int64_t>(v, 31));
  if (m_type == kKeySignature && field == 6) return MidString(v ? kStrMinor : kStrMajor);
  return Decimal(v);
}

// Describes the whole event in one text, while GetFieldText shows one field at a time. The units
// differ for a tempo: microseconds here, such as 500000, but beats per minute in the field.
std::string CMidMetaEvent::GetP2Text() const {
  char buf[64];
  const auto& d = m_data;
  if (IsTextType()) return Text();
  switch (m_type) {
    case kChannelPrefix:
      return d.empty() ? std::string() : Decimal(d[0]);
    case kTempo:
      return d.size() < 3 ? std::string() : Decimal(TempoMicros(d));
    case kSmpteOffset:
      if (d.size() < 5) return {};
      std::snprintf(buf, sizeof buf, "%2u %2u %2u %2u %2u", d[0], d[1], d[2], d[3], d[4]);
      return buf;
    case kTimeSignature:
      if (d.size() < 4) return {};
      std::snprintf(buf, sizeof buf, "%u/%u   %u   %u", d[0], 1u << std::min<unsigned>(d[1], 31), d[2], d[3]);
      return buf;
    case kKeySignature: {
      if (d.size() < 2) return {};
      // Clamping keeps the string id within seven either side of kStrKeySignatureBase, whatever
      // the byte holds. The sum is done in signed arithmetic because the offset may be negative.
      const int sf = std::clamp<int>(static_cast<std::int8_t>(d[0]), -7, 7);
      return MidString(static_cast<std::uint32_t>(static_cast<int>(kStrKeySignatureBase) + sf)) + "  " +
             MidString(d[1] ? kStrMinorTitle : kStrMajorTitle);
    }
    default:
      return {};
  }
}

bool CMidMetaEvent::IsValidFieldValue(int field, std::int64_t value) const {
  // Fields outside the event's own data follow the base rules, and a data field of a type not
  // singled out below accepts a full byte, beyond the 127 limit of the base class.
  if (field < kFieldP2 || field > GetFieldCount()) return CMidEvent::IsValidFieldValue(field, value);
  if (IsTextType()) return value == kTextField;
  if (m_type == kTempo && field == kFieldP2) return value >= 1 && value <= 600;
  if (m_type == kKeySignature && field == kFieldP2) return value >= -7 && value <= 7;
  return value >= 0 && value <= 255;
}

int CMidMetaEvent::SetFieldValue(int field, std::int64_t value) {
  if (field < kFieldP2 || field > GetFieldCount()) return CMidEvent::SetFieldValue(field, value);
  if (!IsValidFieldValue(field, value) || IsTextType()) return 0;
  // The edit is built on a copy, so m_data still holds the old bytes when the journal entry is
  // made, and an edit that alters nothing can be dropped before it leaves an entry.
  std::vector<std::uint8_t> data = m_data;
  if (m_type == kTempo) {
    const auto us = static_cast<std::uint32_t>((60000000LL + value / 2) / value);
    data.resize(std::max<std::size_t>(data.size(), 3));
    data[0] = static_cast<std::uint8_t>(us >> 16);
    data[1] = static_cast<std::uint8_t>(us >> 8);
    data[2] = static_cast<std::uint8_t>(us);
  } else {
    const auto i = static_cast<std::size_t>(field - kFieldP2);
    if (i >= data.size()) return 0;
    // A negative key signature is stored in two's complement, -3 as 0xFD, which GetFieldValue
    // turns back into -3.
    data[i] = static_cast<std::uint8_t>(value);
  }
  if (data == m_data) return 0;
  const bool timing = m_type == kTempo || m_type == kTimeSignature || m_type == kKeySignature;
  MidJournalBeginGroup(nullptr, 0);
  JournalChange(nullptr);
  // Tempo, time signature and key signature changes close this inner group with 1 instead of 0, so
  // the group must enclose the entry made just before.
  MidJournalEndGroup(nullptr, timing ? 1 : 0);
  m_data = std::move(data);
  MarkModified();
  // Runs after the new bytes are in place, because the song's extent has to be worked out from
  // them. The views get this extra update besides the hint returned to the caller.
  if (timing) {
    if (CMidDocContext* doc = MidCurrentDoc()) {
      doc->UpdateSongExtent();
      doc->UpdateViews(nullptr, 17, nullptr);
    }
  }
  return 19;
}

int CMidMetaEvent::SetFieldFromText(int field, const std::string& text) {
  // Numeric fields and those outside the data take the base route, which parses the text and ends
  // in SetFieldValue. Below this point there are only text fields.
  if (field < kFieldP2 || field > GetFieldCount() || GetFieldValue(field) != kTextField)
    return CMidEvent::SetFieldFromText(field, text);
  std::vector<std::uint8_t> data;
  if (m_type != kLyric) {
    data.assign(text.begin(), text.end());
  } else {
    // The whole lyric is split and joined again, so syllables beyond the four that have fields
    // survive an edit.
    auto s = Syllables(m_data);
    const auto n = static_cast<std::size_t>(field - 5);
    if (n < s.size() && s[n] == text) return 0;
    if (n >= s.size()) {
      if (text.empty()) return 0;
      // Skipped syllables are created empty and keep their separators: setting the third syllable
      // of "a" to "c" stores a, 0x19, 0x19, c.
      s.resize(n + 1);
    }
    s[n] = text;
    // An emptied last syllable also loses its separator.
    while (s.size() > 1 && s.back().empty()) s.pop_back();
    for (std::size_t i = 0; i < s.size(); ++i) {
      // Separators go between syllables only, so a single syllable is stored without one and
      // clearing it leaves the data empty.
      if (i) data.push_back(0x19);
      data.insert(data.end(), s[i].begin(), s[i].end());
    }
  }
  if (data == m_data) return 0;
  JournalChange(nullptr);
  m_data = std::move(data);
  MarkModified();
  return 19;
}

MidFieldEditor CMidMetaEvent::GetFieldEditor(int field) const {
  if (m_type == kTimeSignature && field == kFieldP2) return MidFieldEditor::NumeratorList;
  if (m_type == kTimeSignature && field == 6) return MidFieldEditor::DenominatorList;
  if (m_type == kKeySignature && field == kFieldP2) return MidFieldEditor::KeySignatureList;
  if (m_type == kKeySignature && field == 6) return MidFieldEditor::ModeList;
  return CMidEvent::GetFieldEditor(field);
}

int CMidMetaEvent::GetFieldSelection(int field) const {
  const std::int64_t v = GetFieldValue(field);
  // A field whose data byte is absent has no entry to select in its list.
  if (v == kNoTime) return -1;
  switch (GetFieldEditor(field)) {
    case MidFieldEditor::NumeratorList:
      // Each list has its own offset: numerator 4 is index 3, and a key signature of -7 to 7 maps
      // to 0 to 14, with C at 7. Denominator and mode use the stored number itself, so index 3
      // means eighths. SetFieldFromSelection must undo exactly these shifts.
      return static_cast<int>(v) - 1;
    case MidFieldEditor::KeySignatureList:
      return static_cast<int>(v) + 7;
    case MidFieldEditor::DenominatorList:
    case MidFieldEditor::ModeList:
      return static_cast<int>(v);
    default:
      return -1;
  }
}

int CMidMetaEvent::SetFieldFromSelection(int field, int index) {
  switch (GetFieldEditor(field)) {
    case MidFieldEditor::NumeratorList:
      return SetFieldValue(field, index + 1);
    case MidFieldEditor::KeySignatureList:
      return SetFieldValue(field, index - 7);
    case MidFieldEditor::DenominatorList:
    case MidFieldEditor::ModeList:
      return SetFieldValue(field, index);
    default:
      return 0;
  }
}

// -------------------------------------------------------------------- notes

CMidNoteEvent* CMidNoteEvent::Untie() {
  // Merges a chain of tied notes into one pair and returns the partner, which may be null. With
  // pieces A1-A2, B1-B2 and C1-C2, calling it on A1 removes A2, B1, B2 and C1 and pairs A1 with
  // C2. An untied note is returned unchanged.
  if (!m_partner || !m_partner->IsTied()) return m_partner;
  CMidTrack* track = GetTrack();
  if (!track) return m_partner;
  // The events between this one and the far end of the tie chain.
  std::vector<CMidNoteEvent*> between;
  CMidNoteEvent* end = m_partner;
  // The guard bounds the walk should the ties form a loop.
  for (int guard = 0; guard < 65536 && end->IsTied(); ++guard) {
    CMidNoteEvent* next = end->GetTiedNote(0);
    // A broken link ends the walk, and the pieces gathered up to there are still merged.
    if (!next || next == end || !next->m_partner) break;
    between.push_back(end);
    between.push_back(next->m_partner);
    end = next;
  }
  if (end == m_partner) return m_partner;
  // Both surviving ends are journaled while they still have their old partners, before anything is
  // removed.
  JournalChange(nullptr);
  end->JournalChange(nullptr);
  for (CMidNoteEvent* x : between) {
    // The journal keeps a removed piece with its pairing, so that an undo
    // brings the chain back whole; a piece it does not keep is deleted.
    CMidNoteEvent* pair = std::exchange(x->m_partner, nullptr);
    if (x->CMidEvent::RemoveFromTrack(track, true, nullptr) == 1) x->m_partner = pair;
  }
  m_partner = end;
  end->m_partner = this;
  MarkModified();
  return end;
}

std::string CMidNoteEvent::GetFieldName(int field) const {
  if (field == kFieldP1) return MidString(kStrFieldPitch);
  if (field == kFieldP2) return MidString(kStrFieldVelocity);
  return CMidChannelEvent::GetFieldName(field);
}

std::string CMidNoteEvent::GetFieldText(int field) const { return CMidChannelEvent::GetFieldText(field); }

std::int64_t CMidNoteEvent::GetFieldValue(int field) const {
  // Covers the whole tie chain, so a note made of several tied pieces is shown and edited with its
  // total length.
  if (field == kFieldDuration) return GetTiedDuration();
  if (field == kFieldP1) return m_data1;
  if (field == kFieldP2) return m_data2;
  return CMidChannelEvent::GetFieldValue(field);
}

bool CMidNoteEvent::IsValidFieldValue(int field, std::int64_t value) const {
  if (field == kFieldDuration) return value >= 0 && value != kNoTime && value <= 0x7FFFFFFE;
  return CMidChannelEvent::IsValidFieldValue(field, value);
}

bool CMidNoteEvent::IsValidFieldText(int field, const std::string& text) const {
  // The true flag asks for a length; the time field parses with false, as a position.
  // GetDurationText formats with the matching flag.
  if (field == kFieldDuration) return IsValidFieldValue(field, MidParseTime(text, true));
  return CMidChannelEvent::IsValidFieldText(field, text);
}

int CMidNoteEvent::SetFieldFromText(int field, const std::string& text) {
  if (field == kFieldDuration)
    return IsValidFieldText(field, text) ? SetFieldValue(field, MidParseTime(text, true)) : 0;
  return CMidChannelEvent::SetFieldFromText(field, text);
}

int CMidNoteEvent::SetFieldValue(int field, std::int64_t value) {
  // A tie joins notes of one channel: the chain becomes one note first.
  if (field == kFieldChannel && IsValidFieldValue(field, value) && value != GetChannel()) Untie();
  // The range test and the switch below need the time, duration and two parameter fields to be
  // numbered consecutively in that order. Status, channel and higher fields go to the base class.
  if (field < kFieldTime || field > kFieldP2) return CMidChannelEvent::SetFieldValue(field, value);
  if (!IsValidFieldValue(field, value) || GetFieldValue(field) == value) {
    if (field == kFieldTime) MoveEmptySpanTo(value);
    return 0;
  }
  switch (field) {
    case kFieldTime: {
      MoveEmptySpanTo(value);
      // The length is read before the start moves and applied again afterwards, so the note keeps
      // its length rather than its old end. kNoTime means there is no length to restore.
      const std::uint32_t d = GetTiedDuration();
      Untie();
      JournalChange(nullptr);
      SetAbsoluteTime(value);
      if (d != kNoTime) SetDuration(d);
      break;
    }
    case kFieldDuration:
      Untie();
      SetDuration(static_cast<std::uint32_t>(value));
      break;
    case kFieldP1:
      Untie();
      // The note-off keeps the note's key.
      for (CMidNoteEvent* e : {this, m_partner}) {
        // A note without a partner changes its own key alone.
        if (!e) continue;
        e->JournalChange(nullptr);
        e->m_data1 = static_cast<std::uint8_t>(value);
      }
      break;
    default:
      Untie();
      JournalChange(nullptr);
      // Only this event's velocity changes; the partner keeps its own.
      m_data2 = static_cast<std::uint8_t>(value);
      break;
  }
  MarkModified();
  // Relies on the field order again: time and duration edits return 20, key and velocity edits 19.
  return field <= kFieldDuration ? 20 : 19;
}

std::string CMidNoteEvent::GetDurationText() const {
  const std::uint32_t d = GetTiedDuration();
  return m_partner && d != kNoTime ? MidFormatTime(d, MidTimeFormat::Document, true) : std::string();
}

std::string CMidNoteEvent::GetP1Text() const { return KeyName(*this, m_data1); }
std::string CMidNoteEvent::GetP2Text() const { return Decimal(m_data2); }

MidFieldEditor CMidNoteEvent::GetFieldEditor(int field) const {
  if (field == kFieldP1) return MidFieldEditor::KeyList;
  // An unpaired note has no end to move, so its duration cannot be edited.
  if (field == kFieldDuration) return m_partner ? MidFieldEditor::Edit : MidFieldEditor::None;
  return CMidChannelEvent::GetFieldEditor(field);
}

int CMidNoteEvent::GetFieldSelection(int field) const {
  if (field == kFieldP1) return kKeyListTop - m_data1;
  return CMidChannelEvent::GetFieldSelection(field);
}

int CMidNoteEvent::SetFieldFromSelection(int field, int index) {
  if (field == kFieldP1) return SetFieldValue(field, kKeyListTop - index);
  return CMidChannelEvent::SetFieldFromSelection(field, index);
}

std::string CMidNoteEvent::LoadFieldText(int field) {
  // Needed because the base version returns empty text for the duration field.
  if (field == kFieldDuration) return GetDurationText();
  return CMidChannelEvent::LoadFieldText(field);
}

}  // namespace qv::midi
