\version "2.24.0"
\header { tagline = ##f }
% Thirty-second rests in an upper voice over a lower one, for a photocopy:
% each rest's stem crosses the top line, which the thickened ink leaves out
% of both the stem's and the lowest hook's trace.
\paper { indent = 0 }
\score {
  \new Staff {
    \time 2/4
    << { r32 e''32[ f''16 e''8] r32 d''32[ c''16 d''8] } \\ { e'4 d'4 } >> |
    << { r32 f''32[ g''16 f''8] r32 e''32[ d''16 c''8] } \\ { c'4 e'4 } >> |
    << { r32 d''32[ e''16 d''8] r32 c''32[ b'16 c''8] } \\ { d'4 c'4 } >> |
    << { r32 g''32[ f''16 e''8] r32 f''32[ e''16 d''8] } \\ { e'4 f'4 } >> |
    << { r32 e''32[ f''16 e''8] r32 d''32[ c''16 d''8] } \\ { e'4 d'4 } >> |
    << { r32 f''32[ g''16 f''8] r32 e''32[ d''16 c''8] } \\ { c'4 e'4 } >> |
    << { r32 d''32[ e''16 d''8] r32 c''32[ b'16 c''8] } \\ { d'4 c'4 } >> |
    << { r32 g''32[ f''16 e''8] r32 f''32[ e''16 d''8] } \\ { e'4 f'4 } >> \bar "|."
  }
  \layout { }
  \midi { }
}
