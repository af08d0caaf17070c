\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Two voices on one staff a second apart where both start: the upper
% voice's head set left of the lower's, its stem rising from its right
% edge where the lower voice's stem falls from the other head.
{ \clef treble \time 9/8 \key e \major
  << { b'4 cis''8 e''4 fis''8 b'4 gis'8 | d''4 e''8 fis''4 d''8 a''4 e''8 |
       a'4 b'8 cis''4 a'8 e''4 gis''8 | gis''4 e''8 dis''4 e''8 b'4. } \\
     { a'4. dis''4. a'4. | cis''4. e''4. gis''4. |
       gis'4. b'4. dis''4. | fis''4. cis''4. gis'4. } >> \bar "|." }
