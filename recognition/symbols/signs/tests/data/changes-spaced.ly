\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\layout { \context { \Staff \override TimeSignature.break-visibility = #end-of-line-invisible
  \override KeySignature.padding = #0.6
  explicitKeySignatureVisibility = #end-of-line-invisible } }
% Key changes inside the stave whose accidentals stand well apart, each
% followed by a time signature.
\relative c'' {
  \numericTimeSignature
  \clef treble \time 3/4 a4 b c | d c b | \key a \major \time 4/4 a b cis d | e d cis b |
  \key e \major \time 2/4 e fis | gis a | \key d \major \time 3/4 d e fis | g fis e | \bar "|."
}
