\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\layout { \context { \Score \override BreakAlignment.break-align-orders =
  #(make-vector 3 '(span-bar breathing-sign staff-bar clef key-signature key-cancellation time-signature)) }
  \context { \Staff \override TimeSignature.break-visibility = #end-of-line-invisible
  \override KeyCancellation.break-visibility = #end-of-line-invisible
  explicitKeySignatureVisibility = #end-of-line-invisible } }
% Keys that drop accidentals with the cancelling naturals after the new key.
\relative c'' {
  \numericTimeSignature
  \clef treble \key a \major \time 3/4 a4 b cis | d cis b | \key g \major g a b | c b a |
  \key e \major e fis gis | a gis fis | \key d \major d e fis | g fis e | \break
  \key es \major es f g | as g f | \key f \major f g a | bes a g | \bar "|."
}
