\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
\layout { \context { \Staff \override TimeSignature.break-visibility = #end-of-line-invisible
  explicitClefVisibility = #end-of-line-invisible } }
% Numerators and denominators times.ly lacks, and lower groups that are no
% beat unit (6 is taken for a misread 8; 1 and 12 refuse the read).
\relative c'' {
  \numericTimeSignature
  \clef treble \time 8/4 \repeat unfold 2 { c4 d e f g f e d | } \break
  \time 9/8 \repeat unfold 3 { c8 d e f e d c d e | } \break
  \time 6/6 \repeat unfold 2 { c4 d e f e d | } \break
  \time 4/1 c1 d e f | \break
  \time 2/12 \repeat unfold 6 { c8 d | } \break
  \time 3/3 \repeat unfold 4 { c1 | } \bar "|."
}
