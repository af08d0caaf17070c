\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
upper = \relative c'' { \clef treble \time 4/4
  \repeat unfold 4 { c4 d e f | g a b c | } \break
  \repeat unfold 4 { c,4 e g c | } \bar "||" \repeat unfold 4 { d,4 f a d | } \break
  \repeat unfold 6 { e,2 g | } \bar "|." }
lower = \relative c { \clef bass \time 4/4
  \repeat unfold 8 { c2 g' | } \repeat unfold 8 { c,1 | } \repeat unfold 6 { c2 g | } }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
