\version "2.24.0"
#(set-global-staff-size 14)
\paper { indent = 0 ragged-right = ##f ragged-last-bottom = ##t }
\header { tagline = ##f }
% One system of four small staves closing on a final barline.
v = \relative c'' { c8 d e f g a b c | a4 <f a> g2 | e16 f g a b c d e c4 g | }
\score {
  \new StaffGroup <<
    \new Staff { \v \bar "|." }
    \new Staff { \transpose c c, { \v } }
    \new Staff { \clef alto \transpose c c, { \v } }
    \new Staff { \clef bass \transpose c c,, { \v } }
  >>
  \layout { }
}
