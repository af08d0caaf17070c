\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Two voices a second apart where both start, the lower one dotted: the
% upper head on a line, the lower in the space under it, its dot in that
% space beside the upper head's rows.
{ \clef treble \time 9/8
  << { f''4 g''8 d''4 f''8 b'4 c''8 | g'4 a'8 f''4 d''8 d''4 b'8 | b'4 d''8 g'4 b'8 c''4. } \\
     { e''4. c''4. a'4. | f'4. e''4. c''4. | a'4. f'4. a'4. } >> \bar "|." }
