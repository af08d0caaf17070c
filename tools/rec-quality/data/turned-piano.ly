\version "2.24.0"
\paper { indent = 0 ragged-right = ##f top-margin = 7\mm left-margin = 12\mm }
#(set-global-staff-size 26)
\header { tagline = ##f }
% A piano piece in 12/8: beamed eighths and sixteenths, dotted quarters,
% duplets and rests over a bass in dotted quarters; the page is printed
% turned.
upper = { \clef treble \time 12/8
  c''8 d'' e'' f''4. g''8 a'' g'' f''4 r8 | e''16 f'' g''8 a'' b'4. \tuplet 2/3 { c''8 d'' } e''4. |
  d''8 c'' b' a'4. r8 g' a' b'4. | c''4. e''8 d'' c'' g''16 f'' e''8 d'' c''4. | \break
  a'8 b' c'' d''4. e''8 f'' e'' d''4 r8 | c''16 d'' e''8 f'' g'4. \tuplet 2/3 { a'8 b' } c''4. |
  b'8 a' g' f'4. r8 e' f' g'4. | a'4. c''8 b' a' e''16 d'' c''8 b' a'4. | \break
  g'8 a' b' c''4. d''8 e'' d'' c''4 r8 | b'16 c'' d''8 e'' f'4. \tuplet 2/3 { g'8 a' } b'4. |
  c''8 b' a' g'4. r8 f' g' a'4. | g'4. b'8 a' g' d''16 c'' b'8 a' g'4. \bar "|." }
lower = { \clef bass \time 12/8
  c4. g, c4. e | f4. d g4. c | f4. g e4. a, | d4. g, c2. |
  a,4. e a,4. c | d4. b, e4. a, | d4. e c4. f, | b,4. e, a,2. |
  g,4. d g,4. b, | c4. a, d4. g, | c4. d b,4. e, | a,4. d g,2. }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
