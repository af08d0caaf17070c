\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A left hand's broken chords rising into the right hand's staff, beamed in
% fours across the grand staff, each beam measured short at its two last
% stems; the upper staff's first measure holds only those notes.
\new PianoStaff <<
  \new Staff = "up" { \clef treble \key g \major \time 4/4
    s1 | c''4 b' a'2 \bar "|." }
  \new Staff = "down" { \clef bass \key g \major \time 4/4
    g,8[ d g \change Staff = "up" b'] \change Staff = "down" c8[ g \change Staff = "up" c'' e''] \change Staff = "down" |
    fis,2 d \bar "|." }
>>
