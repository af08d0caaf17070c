\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
part = \relative c'' { \repeat unfold 4 { g4 a b c | } \break \repeat unfold 4 { c4 b a g | } \bar "|." }
\score {
  \new StaffGroup <<
    \new Staff { \clef treble \part }
    \new Staff { \clef treble \transpose c c, \part }
    \new Staff { \clef alto \transpose c c, \part }
    \new Staff { \clef bass \transpose c c,, \part }
  >>
  \layout { }
}
