\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Two voices a third apart with their stems pointing away from each other,
% the heads on lines touching through the line between them, and in spaces;
% before a barline and inside the measure.
\new Staff { \clef treble \key f \major \time 4/4
  << { d''2 c''4 bes' | bes'4 c'' d'' bes' | a'4 bes' c'' a' | f''4 e'' d'' c'' } \\
     { f'4 g' a' g' | g'4 a' bes' g' | f'4 g' a' f' | d''4 c'' bes' a' } >> \bar "|." }
