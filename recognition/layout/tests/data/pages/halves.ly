\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
\score {
  { \numericTimeSignature \time 4/4 \key d \major
    g'2 b'2 | d''2 f''2 | e'2 a'2 | c''2 e''2 | g''2 g'2 | fis'2 d''2 | b'2 a''2 | e''2 cis''2 | }
  \layout { }
}
