\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Rolled chords over one staff (quarters, halves, four notes, arrows up
% and down) and joined over both staves of a grand staff (last, whole
% notes), among plain chords.
\new PianoStaff <<
  \new Staff = "up" { \clef treble \time 3/4
    <e' g' c''>4\arpeggio <f' a' d''>4 <g' b' d'' g''>4\arpeggio |
    \arpeggioArrowUp <a' c'' e''>2\arpeggio \arpeggioNormal <g' c'' e''>4 |
    \set PianoStaff.connectArpeggios = ##t
    <c'' e'' a''>2.\arpeggio |
    <b' d'' f''>4\arpeggio <c'' e'' g''>2\arpeggio |
    \time 4/4 <c'' e'' g'' c'''>1\arpeggio \bar "|." }
  \new Staff = "down" { \clef bass \time 3/4
    <c e>2 <g, d g>4\arpeggio |
    <f, c f>2 \arpeggioArrowDown <e, b, e>4\arpeggio \arpeggioNormal |
    <a, e a>2.\arpeggio |
    <g, d g>4\arpeggio <c g c'>2\arpeggio |
    \time 4/4 <c g c' e'>1\arpeggio \bar "|." }
>>
