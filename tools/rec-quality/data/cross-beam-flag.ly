\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A grand staff in 6/8, the upper staff in two voices: sixteenths of the
% lower staff beamed up into the upper one cross the stem of the lower
% voice's eighth, whose flag the beam hides; a dotted quarter follows it.
\new PianoStaff <<
  \new Staff = "up" { \clef treble \time 6/8 \key a \major
    << { \voiceOne \autoBeamOff
         fis''8[ d''16 d''16 cis''8] a'8[ b'8 a'8] |
         e''8[ d''8 cis''8] b'8[ cis''8 d''8] |
         fis''8[ d''16 d''16 cis''8] a'8[ b'8 a'8] |
         e''4. e''4. \bar "|." }
       \new Voice { \voiceTwo \autoBeamOff
         b4 a8 b4. |
         cis'4 b8 cis'4. |
         b4 a8 b4. |
         cis'4. a4. } >> }
  \new Staff = "down" { \clef bass \time 6/8 \key a \major \autoBeamOff
    \stemUp d16[ fis16 a16 \change Staff = "up" \stemDown cis'16 e'16 gis'16] \change Staff = "down" \stemNeutral gis,4. |
    \stemUp e16[ gis16 b16 \change Staff = "up" \stemDown d'16 fis'16 a'16] \change Staff = "down" \stemNeutral a,4. |
    \stemUp d16[ fis16 a16 \change Staff = "up" \stemDown cis'16 e'16 gis'16] \change Staff = "down" \stemNeutral gis,4. |
    a,2. }
>>
