\version "2.24.0"
\paper { ragged-right = ##f ragged-last = ##f }
\header { tagline = ##f }
% Two measures of each line hold no note: a scan with nothing in them.
\relative c'' {
  \clef treble \time 4/4
  c4 d e f | s1 | g2 a | b2 a | \break
  c,4 e g c | a2 g | s1 | f4 e d c | \bar "|."
}
