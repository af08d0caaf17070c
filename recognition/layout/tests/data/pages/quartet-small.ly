\version "2.24.0"
#(set-global-staff-size 14)
\paper { indent = 0 ragged-right = ##f ragged-last-bottom = ##f }
\header { tagline = ##f }
% Six systems of four small staves: beams and chords cross the middle of
% the page on every stave, close to the staff lines.
v = \relative c'' { \repeat unfold 2 { c8 d e f g a b c | a4 <f a> g2 | e16 f g a b c d e c4 g | } }
\score {
  \new StaffGroup <<
    \new Staff { \repeat unfold 6 { \v \break } \bar "|." }
    \new Staff { \transpose c c, { \repeat unfold 6 { \v } } }
    \new Staff { \clef alto \transpose c c, { \repeat unfold 6 { \v } } }
    \new Staff { \clef bass \transpose c c,, { \repeat unfold 6 { \v } } }
  >>
  \layout { }
}
