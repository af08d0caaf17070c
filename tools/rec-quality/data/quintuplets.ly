\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
{
  \key a \major \time 11/8
  << \relative c''' { a8. gis16 e8 d4 e8 fis gis4 \tuplet 5/4 { b16 a b a e } |
       cis8 e \tuplet 5/4 { gis,16 a b cis d } a4 \tuplet 5/4 { d16 cis b a gis } a4 | }
  \\ \relative c' { r4. cis2 e2 | e4. d4. fis2 r8 | } >>
}
