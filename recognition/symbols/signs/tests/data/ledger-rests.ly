\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
% Whole and half rests of two voices pushed off the stave onto ledger
% lines by the other voice's notes, above and below.
\relative c'' { \time 4/4
  << { r1 } \\ { a'1 } >> |
  << { r2 e2 } \\ { b'2 c,2 } >> |
  << { c,1 } \\ { r1 } >> |
  << { d2 g2 } \\ { r2 e2 } >> |
  << { a'2 r2 } \\ { c,,2 b''2 } >> | \bar "|."
}
