\version "2.24.0"
\header { tagline = ##f }
\paper { indent = 0 }
\new PianoStaff <<
  \new Staff { \clef treble \key a \major \time 3/8
    b''4 a''8 | \repeat volta 2 { d'4. | cis'4. | b4. | e'4. | } a'4. | d'4. | \repeat volta 2 { d'4. | e'4 cis'8 | } b4. | }
  \new Staff { \clef bass \key a \major \time 3/8
    d4 gis,8 | \repeat volta 2 { a,8 a, d | cis8 gis cis | fis4. | b,8 cis d | } a,4. | d4. | \repeat volta 2 { a,8 a, d | cis4. | } b,4. | }
>>
