\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\layout { \context { \Staff \override TimeSignature.break-visibility = #end-of-line-invisible
  explicitKeySignatureVisibility = #end-of-line-invisible } }
\relative c'' {
  \numericTimeSignature
  \clef treble \key g \major \time 3/4 g4 a b | c b a | \key d \major d cis b | a b cis |
  \key f \major \time 2/4 f g | a bes | \break
  \key c \major c b | a g | \key es \major \time 3/4 es d c | bes c d | \bar "|."
}
