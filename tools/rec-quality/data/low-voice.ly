\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Two voices on the upper staff of a grand staff, the lower one hanging
% two ledger lines under it with its stems down: each stem reaches nearer
% the lower staff than its own, whose lines find no head on it.
\new PianoStaff <<
  \new Staff = "up" << \new Voice { \voiceOne \clef treble \time 12/8 \key a \major
    cis''8 d''4 a'8[ b'8 a'8] e''4. b'4 d''8 | e''4. d''4. cis''4. b'4. \bar "|." }
    \new Voice { \voiceTwo
    cis'4. d'4 a8 b4 cis'8 d'4. | a4. b4 a8 b4. a4. } >>
  \new Staff = "down" { \clef bass \time 12/8 \key a \major
    gis,4 a,8 d4. gis4. e4 e8 | a,2. a,2. \bar "|." }
>>
