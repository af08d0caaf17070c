\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\layout { \context { \Staff \override TimeSignature.break-visibility = #end-of-line-invisible
  \override KeyCancellation.break-visibility = #all-invisible
  \override KeySignature.padding = #0.6
  explicitKeySignatureVisibility = #end-of-line-invisible
  explicitClefVisibility = #end-of-line-invisible } }
% Keys whose accidentals stand well apart, each followed by a time signature;
% the last by a note whose sharp stands where a fifth sharp would.
\relative c'' {
  \numericTimeSignature
  \clef treble \key d \major \time 3/4 \repeat unfold 4 { a4 b cis | } \break
  \clef bass \key bes \major \time 4/4 \repeat unfold 3 { bes,,4 c d es | } \break
  \clef treble \key g \major \time 2/4 \repeat unfold 4 { g''4 a | } \break
  \clef bass \key es \major \time 6/8 \repeat unfold 3 { es,,8 f g as g f | } \break
  \clef treble \key f \major \time 4/4 \repeat unfold 3 { f4 g a bes | } \break
  \clef treble \key a \major \time 3/4 \repeat unfold 4 { a4 b cis | } \break
  \clef bass \key e \major \time 2/4 \repeat unfold 4 { e,,4 fis | } \break
  ais4 b | \repeat unfold 3 { e, fis | } \bar "|."
}
