\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
part = \relative c'' { \repeat unfold 4 { e2 d | } \break \repeat unfold 4 { c1 | } \bar "|." }
\score {
  \new ChoirStaff <<
    \new Staff { \clef treble \part }
    \new Staff { \clef treble \transpose c c, \part }
    \new Staff { \clef bass \transpose c c,, \part }
  >>
  \layout { }
}
