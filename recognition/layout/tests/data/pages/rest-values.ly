\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Every rest value, alone and among notes, on the middle line and moved up
% and down in two-voice passages, with a multi-measure rest.
{ \clef treble \time 4/4
  r1 | r2 r2 | r4 r4 r4 r4 | r8 r8 r8 r8 r8 r8 r8 r8 | \break
  r16 r16 r16 r16 r16 r16 r16 r16 r4 r4 | r32 r32 r32 r32 r32 r32 r32 r32 r4 r4 r4 |
  c''4 r8 d''8 e''4 r16 f''16 g''8 | a'2 r4 b'4 | \break
  << { c''4 d'' r2 } \\ { a'4 r4 f'2 } >> |
  << { r4 e''8 f'' r2 } \\ { f'4 r8 a'8 r2 } >> |
  << { r1 } \\ { c'1 } >> | \break
  << { g''4 r16 a''16 b''8 r8 a''8 r4 } \\ { r32 e'32 f'16 r8 r8 e'8 d'4 r4 } >> |
  R1*3 | c''2 r2 \bar "|." }
