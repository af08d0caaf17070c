\version "2.24.0"
\paper { indent = 0 ragged-right = ##t tagline = ##f print-page-number = ##f }
\header { tagline = ##f }
\relative c'' { \time 3/4 c4 d e | f2 e4 | \time 6/8 d8 c b a4 g8 | c4. e4. | \time 2/4 f8 e d c | b4 c | \time 3/8 d8 e f | e4. \bar "|." }
