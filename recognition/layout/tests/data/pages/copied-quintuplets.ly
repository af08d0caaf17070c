\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Quintuplets and triplets of sixteenths and eighths, numbers over and
% under their beams, for a photocopy.
\new PianoStaff <<
  \new Staff \relative c'' { \clef treble \time 4/4
    \tuplet 5/4 { c16[ d e f g] } a4 \tuplet 5/4 { g16[ f e d c] } b4 |
    \tuplet 5/4 { a'16[ g f e d] } c4 \tuplet 3/2 { e8[ f g] } a4 |
    \tuplet 5/4 { e,16[ f g a b] } c2 \tuplet 5/4 { b16[ a g f e] } |
    \tuplet 5/4 { d'8[ c b a g] } \tuplet 3/2 { f8[ g a] } b4 |
    \tuplet 5/4 { c16[ b a g f] } e4 \tuplet 5/4 { f16[ g a b c] } d4 |
    \tuplet 3/2 { e8[ d c] } \tuplet 5/4 { b16[ c d e f] } g2 |
    \tuplet 5/4 { a16[ g f e d] } \tuplet 5/4 { c16[ d e f g] } \tuplet 5/4 { a8[ g f e d] } |
    c1 \bar "|." }
  \new Staff \relative c { \clef bass \time 4/4
    c4 \tuplet 5/4 { e16[ f g a b] } c4 \tuplet 5/4 { b16[ a g f e] } |
    d4 \tuplet 5/4 { f16[ g a b c] } \tuplet 3/2 { b8[ a g] } f4 |
    \tuplet 5/4 { g16[ a b c d] } e2 \tuplet 5/4 { d16[ c b a g] } |
    f4 \tuplet 5/4 { e8[ f g a b] } \tuplet 3/2 { c8[ b a] } |
    \tuplet 5/4 { g16[ f e d c] } d4 e4 \tuplet 5/4 { f16[ g a b c] } |
    b2 \tuplet 5/4 { a16[ b c d e] } \tuplet 3/2 { f8[ e d] } |
    \tuplet 5/4 { c8[ b a g f] } \tuplet 5/4 { e16[ f g a b] } \tuplet 5/4 { c16[ b a g f] } |
    e1 \bar "|." } >>
