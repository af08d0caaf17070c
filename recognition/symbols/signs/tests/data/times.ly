\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\layout { \context { \Staff \override TimeSignature.break-visibility = #end-of-line-invisible
  explicitClefVisibility = #end-of-line-invisible } }
\relative c'' {
  \numericTimeSignature
  \clef treble \time 2/4 \repeat unfold 4 { c4 d | } \break
  \time 3/4 \repeat unfold 4 { e4 d c | } \break
  \clef bass \time 4/4 \repeat unfold 3 { c,,4 d e f | } \break
  \clef treble \time 6/8 \repeat unfold 3 { g''8 a b c b a | } \break
  \time 12/8 \repeat unfold 2 { c4. b a g | } \break
  \clef bass \time 3/8 \repeat unfold 5 { c,,8 d e | } \break
  \clef treble \time 2/2 \repeat unfold 4 { c''2 e | } \break
  \defaultTimeSignature \time 4/4 \repeat unfold 3 { c4 d e f | } \break
  \time 2/2 \repeat unfold 4 { g2 e | } \bar "|."
}
