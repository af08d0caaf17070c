\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Chord diagrams of six strings over a melody, and passages that climb and
% fall over several ledger lines.
\relative c'' { \clef treble \time 4/4
  c4^\markup \fret-diagram #"s:1.3;6-x;5-3;4-2;3-o;2-1;1-o;" e g c |
  a,4^\markup \fret-diagram #"s:1.3;6-x;5-o;4-2;3-2;2-2;1-o;" c e a |
  g,4^\markup \fret-diagram #"s:1.3;6-3;5-2;4-o;3-o;2-o;1-3;" b d g |
  f,4^\markup \fret-diagram #"s:1.3;c:6-1-1;6-1;5-3;4-3;3-2;2-1;1-1;" a c f | \break
  \fixed c { a''8 b'' c''' d''' e''' d''' c''' b'' | a''4 c''' e''' c''' | a8 g f e d c b, a, | g,4 b, d g |
  c'''8 b'' a'' g'' a'' b'' c''' d''' | e'''4 c''' a'' e'' | c4 a, f, a, | c1 } \bar "|." }
