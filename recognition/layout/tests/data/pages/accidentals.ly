\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Accidentals in front of single heads and of chords with seconds, double
% sharps and flats, dotted notes, articulations above and below the notes,
% and a key cancelled at a line break (the naturals stand at the line's end).
{ \clef treble \key d \major \time 4/4
  d''4 cis'' c'' b' | bes'4. a'8 gis'2 | <d'' e''>4 <cis'' d''> <g' a'> <fis' g'> |
  e'4-. f'-- g'-> a'\fermata | \break
  \key c \major
  c''4 cis'' d'' es'' | e''4. f''8 fis''2 | <c'' e''>4 <d'' e''> <f' g'> <a' b'> |
  fisis'4 g' aeses'2 | bes'4-. b'-- ces''-> c'' | \break
  <cis'' dis''>4 <bes' c''> <e' fis'> <as' bes'> | g'2. r4 |
  c''4-. e''-. g'-- c''-- | b'4-> as'-> g'2\fermata \bar "|." }
