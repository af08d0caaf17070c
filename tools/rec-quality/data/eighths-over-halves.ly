\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Two voices on one staff: beamed eighths with stems up, the first a third
% above a half note with its stem down; the heads touch through the line
% between them.
{ \clef treble \key f \major \time 4/4
  << { a'8 bes' c'' d'' c''4 bes' | c''8 d'' e'' f'' e''4 d'' | g'8 a' bes' c'' bes'4 a' | \break
       b'8 c'' d'' e'' d''4 c'' | f'8 g' a' bes' a'4 g' | d''8 e'' f'' g'' f''4 e'' } \\
     { f'2 e'4 g' | a'2 g'4 bes' | e'2 d'4 f' | \break
       g'2 f'4 a' | d'2 c'4 e' | bes'2 a'4 c'' } >> \bar "|." }
