\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Rolled chords of three notes a third apart, the shortest arpeggios, over
% one staff between plain chords.
\new Staff { \clef treble \time 4/4
  <c'' e'' g''>2\arpeggio <b' d'' g''>2 | <a' c'' f''>4 <c'' f'' a''>\arpeggio <b' d'' g''>2 |
  <e'' g'' c'''>2\arpeggio <d'' g'' b''>4 <c'' e'' a''>\arpeggio | <f' a' c''>2\arpeggio <e' g' b'>2\arpeggio |
  <d' f' a'>4\arpeggio <g' b' d''>\arpeggio <c'' e'' g''>2\arpeggio \bar "|." }
