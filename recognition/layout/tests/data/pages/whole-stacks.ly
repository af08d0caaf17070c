\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Whole-note chords stacked in thirds over both staves of a grand staff
% set close together, some running through ledger lines into the other
% staff's chord: tall waving outlines beside no stem.
\new PianoStaff \with { \override StaffGrouper.staff-staff-spacing = #'((basic-distance . 4) (minimum-distance . 4) (padding . 0)) } <<
  \new Staff = "up" { \clef treble \time 4/4
    <c' e' g' b' d'' f'' a'' c''' e'''>1 | <e g b d' f' a' c'' e'' g''>1 | <g b d' f' a' c''>1 | <e' g' b' d''>1 |
    <a c' e' g' b' d'' f'' a'' c''' e'''>1 | <b d' f' a' c''>1 \break
    <d f a c' e' g' b' d''>1 | <c' e'>1 | <a c' e' g'>1 | <c' e' g' b' d'' f''>1 \bar "|." }
  \new Staff = "down" { \clef bass \time 4/4
    <c e g b d' f'>1 | <e g b d' f' a' c''>1 | <c e g b d' f' a' c'' e''>1 | <c, e, g, b, d f a c' e'>1 |
    <a, c e g b d'>1 | <d f a c' e'>1 \break
    <c e g b d' f' a'>1 | <e,, g,, b,, d, f, a, c e g b>1 | <c e g b d' f' a' c''>1 | <f a c' e' g'>1 \bar "|." }
>>
