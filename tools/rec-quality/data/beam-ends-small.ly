\version "2.24.0"
\header { title = "Beam ends" tagline = ##f }
\paper { indent = 0 top-margin = 11 }
\score {
  \new PianoStaff <<
    \new Staff { \clef treble \key a \major \time 3/4
      e''8 d'' cis'' b' a'4 | fis''16 e'' d'' cis'' b'8 a' gis'4 |
      a'8 b' cis'' d'' e''4 | cis''16 d'' e'' fis'' e''8 d'' cis''4 |
      b'8 cis'' d'' e'' fis''4 | e''16 d'' cis'' b' a'8 gis' a'4 |
      fis'8 gis' a' b' cis''4 | d''16 cis'' b' a' gis'8 fis' e'4 |
      a'8 cis'' e'' cis'' a'4 | e''16 cis'' a' cis'' e''8 fis'' e''4 | }
    \new Staff { \clef bass \key a \major \time 3/4
      fis8 fis cis gis4 a8 | a,8 cis e a cis'4 |
      d8 fis a fis d4 | e8 gis b gis e4 |
      cis8 e a e cis4 | b,8 d fis d b,4 |
      a,8 cis e a e4 | fis8 d b, d e4 |
      a,8 e a e a,4 | cis8 e gis e a,4 | }
  >>
  \layout { }
}
