\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Quarter rests everywhere, between chords and notes, in both hands of a
% grand staff.
upper = \relative c'' { \clef treble \time 4/4
  r4 c e g | <c, e g>4 r <d f a> r | r4 r c2 | e4 r r g |
  <e g c>4 r r <d f b> | c2 r4 g | r4 a b c | d4 r <b d g> r |
  r4 e d c | <g b d>4 r r2 | c4 r e r | g4 r r r |
  r4 f e d | <c e g>4 r <c f a> r | b4 r d r | c1 \bar "|." }
lower = \relative c { \clef bass \time 4/4
  c4 r g r | r4 <c e g> r <b d g> | c4 r r g | r4 c r e |
  r4 <c e> <b d> r | r4 g' r c, | f4 r r g | <g, b d>4 r r g' |
  c,4 r g' r | r4 g r g | <c e>4 r <g b> r | r4 r c r |
  a4 r r b | c4 r f, r | g4 r r g | c,1 \bar "|." }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
