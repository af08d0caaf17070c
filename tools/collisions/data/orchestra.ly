\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Woodwinds, brass and strings, each group bracketed: barlines run through
% the staves of a group and stop between the groups.
line = { \repeat unfold 4 { c''4 d'' e'' f'' | } \break \repeat unfold 4 { g''2 e'' | } \bar "|." }
low = { \clef bass \repeat unfold 4 { c4 d e f | } \break \repeat unfold 4 { g2 e | } }
\score {
  <<
    \new StaffGroup << \new Staff \line \new Staff \line \new Staff \line >>
    \new StaffGroup << \new Staff \line \new Staff \line >>
    \new StaffGroup << \new Staff \line \new Staff { \clef alto \transpose c c, \line } \new Staff \low >>
  >>
  \layout { }
}
