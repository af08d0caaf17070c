\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
% Tuplets printed without their numbers: five sixteenths or three eighths
% under one beam, bracketed or not, in 4/4 and 3/4.
\layout { \context { \Voice \omit TupletNumber } }
\relative c'' {
  \numericTimeSignature \autoBeamOff
  \clef treble \time 4/4
  \tuplet 5/4 { c16[ d e f g] } a4 \tuplet 3/2 { g8[ f e] } d4 |
  c4 \tuplet 5/4 { e16[ f g a b] } c4 b8[ a] |
  \override TupletBracket.bracket-visibility = ##t
  \tuplet 3/2 { g8[ a b] } c4 \tuplet 5/4 { b16[ a g f e] } d4 | \break
  \time 3/4
  \revert TupletBracket.bracket-visibility
  c8[ d] \tuplet 3/2 { e8[ f g] } a4 |
  \tuplet 5/4 { g16[ f e d c] } d4 e4 |
  \tuplet 3/2 { f8[ e d] } \tuplet 3/2 { c8[ d e] } f4 |
  g2. \bar "|."
}
