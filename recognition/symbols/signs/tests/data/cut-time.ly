\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\layout { \context { \Staff \override TimeSignature.break-visibility = #end-of-line-invisible } }
% Cut time on one-stave systems, alone and after keys: the engraver's
% stroke stops half a space past the C's tips, short of the outer lines.
\relative c'' {
  \clef treble \time 2/2 \repeat unfold 4 { a2 b | } \break
  \key d \major \time 2/2 \repeat unfold 4 { fis2 a | } \break
  \key bes \major \time 2/2 \repeat unfold 4 { bes2 f | } \bar "|."
}
