\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Half notes on ledger lines and in the spaces between them, above and
% below the staff, stems up and down.
{ \clef treble \time 4/4
  c'''2 b'' | e'''2 d''' | b''2 c''' | g'''2 f''' | a''2 c''' | b'''2 a''' | \break
  a2 b | f2 g | e2 c' | a2 c' | b2 f | \break
  \clef bass e,2 d, | c,2 e, | c'2 d' | e'2 c' | g'2 f' | e'2 e, \bar "|." }
