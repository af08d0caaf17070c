\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Two voices on one staff, their stems in line through the heads they
% share; whole-note chords with seconds; seconds on up and down stems; and
% notes of the lower staff's voice written on the upper staff.
\new PianoStaff <<
  \new Staff = "up" { \clef treble \time 4/4
    << { e''4 f'' g'' a'' } \\ { e''4 d'' c'' a' } >> |
    << { c''2 b' } \\ { a'2 g' } >> |
    <c'' d''>1 | <f' g' b'>1 |
    <g' a'>4 <d'' e''> <f' g' c''> <b' c'' e''> |
    << { g''2 f'' } \\ { g''2 f'' } >> |
    c''4 d'' e'' f'' | g''1 \bar "|." }
  \new Staff = "down" { \clef bass \time 4/4
    c4 d e f | g2 g, | <c d>1 | <f, g,>1 |
    c4 \change Staff = "up" c'' d'' \change Staff = "down" c |
    <c e>2 <d f> | c4 \change Staff = "up" e'' f'' \change Staff = "down" c | c1 \bar "|." }
>>
